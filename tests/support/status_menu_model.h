#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/menu.h"

namespace vessaro::testing {

// The status menu as the launch sequence builds it, in small, for the tests of a desktop that
// shows it: the state line (disabled), a separator, "Open Show Control" (key o), the `middle`
// entries (whose handlers do nothing), a separator, then with Login::with the checkable
// "Start at Login", and "Quit Vessaro" (key q, the application's quit).
struct StatusMenuModel {
  enum class Login { without, with };

  explicit StatusMenuModel(const std::vector<std::string>& middle,
                           Login withLogin = Login::without) {
    using platform::MenuAction;
    using platform::MenuItem;
    using platform::MenuTarget;
    state->setEnabled(false);
    menu->addItem(state);
    menu->addItem(MenuItem::separatorItem());
    open = menu->addItemWithTitle("Open Show Control", MenuAction::command, "o");
    open->setTarget(MenuTarget::controller, [this] { ++opened; });
    for (const auto& title : middle) {
      const auto item = menu->addItemWithTitle(title, MenuAction::command, "");
      item->setTarget(MenuTarget::controller, [] {});
    }
    menu->addItem(MenuItem::separatorItem());
    if (withLogin == Login::with) {
      login = menu->addItemWithTitle("Start at Login", MenuAction::command, "");
      login->setCheckable(true);
      // Like the controller: the mark shows what is on disk, whatever the click asked.
      login->setTarget(MenuTarget::controller, [this] {
        if (!refuse) onDisk = !onDisk;
        login->setOn(onDisk);
      });
      menu->setWillOpenHandler([this] {
        ++menuOpenings;
        login->setOn(onDisk);
      });
    }
    quit = menu->addItemWithTitle("Quit Vessaro", MenuAction::quit, "q");
    quit->setTarget(MenuTarget::application);
  }
  // The handlers hold this model.
  StatusMenuModel(const StatusMenuModel&) = delete;
  StatusMenuModel& operator=(const StatusMenuModel&) = delete;

  std::shared_ptr<platform::Menu> menu = std::make_shared<platform::Menu>();
  std::shared_ptr<platform::MenuItem> state =
      std::make_shared<platform::MenuItem>("Starting\u2026", platform::MenuAction::none, "");
  std::shared_ptr<platform::MenuItem> open;
  std::shared_ptr<platform::MenuItem> login;  // with Login::with only
  std::shared_ptr<platform::MenuItem> quit;
  int opened = 0;        // times "Open Show Control" was chosen
  int menuOpenings = 0;  // times the menu was about to open (with Login::with)
  bool onDisk = false;   // what "Start at Login" turns on and off
  bool refuse = false;   // "Start at Login" cannot change it
};

}  // namespace vessaro::testing
