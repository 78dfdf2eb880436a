#pragma once

#include <QMainWindow>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/menu.h"
#include "platform/qt/menu_builder.h"

namespace vessaro::platform::qt {

// A menu shown as a small window, for desktops where no tray shows the status menu: an entry
// without an action is a label (the state line), a checkable entry a check box, every other
// entry a button, a separator a line, all in the menu's order. Each control follows its item's
// title, enabled state and check mark, and acts as choosing the item in the menu does. The
// controls are reached with Tab and pressed with Space or Return; Escape closes the window.
// Closing it only hides it. A main window, so desktops and screen readers take it for the
// application's window (a frame), not for a part of one.
class MenuWindow : public QMainWindow {
 public:
  MenuWindow(const std::string& title, std::shared_ptr<Menu> menu, ApplicationActions actions);
  ~MenuWindow() override;
  MenuWindow(const MenuWindow&) = delete;
  MenuWindow& operator=(const MenuWindow&) = delete;

  const std::shared_ptr<Menu>& menu() const { return menu_; }
  // Shows it and brings it to the front.
  void present();

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void addControl(const std::shared_ptr<MenuItem>& item);
  void follow(const std::shared_ptr<MenuItem>& item, QWidget* control);

  std::shared_ptr<Menu> menu_;
  ApplicationActions actions_;
  // Owned here and destroyed before the window itself, which then has no children left to
  // delete; the controls go before the layout that places them, and that before their parent.
  std::unique_ptr<QWidget> content_;
  std::unique_ptr<QVBoxLayout> layout_;
  std::vector<std::unique_ptr<QWidget>> controls_;
  std::vector<std::pair<std::weak_ptr<MenuItem>, int>> observers_;
};

}  // namespace vessaro::platform::qt
