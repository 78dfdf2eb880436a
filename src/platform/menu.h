#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vessaro::platform {

class Menu;

// What choosing an item does.
enum class MenuAction {
  none,     // nothing: a label, a separator, an item that holds a submenu
  command,  // one of the controller's commands, run through the item's handler
  // The application's own actions, which the desktop performs:
  about,  // shows the program's name and version
  hide,   // hides the program's windows
  quit,   // starts the termination sequence, as any other quit request does
};

// Who handles an item's action: nobody (a label), the controller through the item's handler,
// or the application object (about, hide, quit).
enum class MenuTarget { none, controller, application };

// A menu entry as plain data. The desktop draws it and, when it is chosen, calls the handler
// (controller target) or performs the application's action. Titles may change later; the
// desktop learns of it through the change observer.
class MenuItem {
 public:
  MenuItem(std::string title, MenuAction action, std::string keyEquivalent);
  static std::shared_ptr<MenuItem> separatorItem();

  bool isSeparator() const { return separator_; }
  const std::string& title() const { return title_; }
  MenuAction action() const { return action_; }
  const std::string& keyEquivalent() const { return keyEquivalent_; }
  bool isEnabled() const { return enabled_; }
  // A checkable item shows a check mark while it is on.
  bool isCheckable() const { return checkable_; }
  bool isOn() const { return on_; }
  MenuTarget target() const { return target_; }
  const std::shared_ptr<Menu>& submenu() const { return submenu_; }

  void setTitle(std::string title);
  void setEnabled(bool enabled);
  void setCheckable(bool checkable);
  void setOn(bool on);
  void setTarget(MenuTarget target, std::function<void()> handler = {});
  void setSubmenu(std::shared_ptr<Menu> submenu);

  // Runs the controller's handler; does nothing for other targets.
  void performHandler() const;

  // One observer (the desktop that shows the item); called after every change.
  void setChangeObserver(std::function<void(const MenuItem&)> observer);
  // Further observers, for a second view of the same item (a window beside the menu); each is
  // called after every change until removed by the number it was given.
  int addChangeObserver(std::function<void(const MenuItem&)> observer);
  void removeChangeObserver(int observer);

 private:
  void changed();

  std::string title_;
  MenuAction action_ = MenuAction::none;
  std::string keyEquivalent_;
  bool separator_ = false;
  bool enabled_ = true;
  bool checkable_ = false;
  bool on_ = false;
  MenuTarget target_ = MenuTarget::none;
  std::function<void()> handler_;
  std::shared_ptr<Menu> submenu_;
  std::function<void(const MenuItem&)> observer_;
  std::vector<std::pair<int, std::function<void(const MenuItem&)>>> moreObservers_;
  int lastObserver_ = 0;
};

class Menu {
 public:
  explicit Menu(std::string title = {}) : title_(std::move(title)) {}

  const std::string& title() const { return title_; }
  const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }

  void addItem(std::shared_ptr<MenuItem> item) { items_.push_back(std::move(item)); }
  std::shared_ptr<MenuItem> addItemWithTitle(std::string title, MenuAction action,
                                             std::string keyEquivalent);

  // Runs just before the desktop shows the menu, so that its items can be brought up to date.
  void setWillOpenHandler(std::function<void()> handler) { willOpen_ = std::move(handler); }
  void willOpen() const {
    if (willOpen_) willOpen_();
  }

 private:
  std::string title_;
  std::vector<std::shared_ptr<MenuItem>> items_;
  std::function<void()> willOpen_;
};

}  // namespace vessaro::platform
