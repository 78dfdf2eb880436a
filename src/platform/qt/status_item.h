#pragma once

#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <memory>
#include <optional>

#include "platform/desktop.h"
#include "platform/qt/menu_builder.h"

namespace vessaro::platform::qt {

// The tray icon's picture, tooltip and dimming.
class QtStatusButton : public StatusButton {
 public:
  explicit QtStatusButton(QSystemTrayIcon& trayIcon) : trayIcon_(trayIcon) {}

  void setImage(std::optional<Image> image) override;
  void setToolTip(std::string toolTip) override;
  void setAppearsDisabled(bool disabled) override;

  bool appearsDisabled() const { return disabled_; }
  // The picture as it is drawn now (dimmed while the button appears disabled).
  const QIcon& shownIcon() const { return shown_; }
  const std::optional<Image>& image() const { return image_; }

 private:
  void redraw();

  QSystemTrayIcon& trayIcon_;
  std::optional<Image> image_;
  QIcon icon_;  // the image as an icon, before dimming
  QIcon shown_;
  bool disabled_ = false;
};

// A status item is a tray icon. Without a tray on the desktop when it is made there is no
// button; the icon still shows the application's own icon and its menu, so that a tray that
// appears later still gets something to show.
class QtStatusItem : public StatusItem {
 public:
  QtStatusItem(bool trayAvailable, ApplicationActions actions);
  ~QtStatusItem() override;

  StatusButton* button() override { return button_.get(); }
  void setMenu(std::shared_ptr<Menu> menu) override;

  // What a left click or a double click on the icon does (a right click opens the same menu
  // as the icon's context menu).
  void openMenu();

  QSystemTrayIcon& trayIcon() { return *trayIcon_; }
  QMenu* menu() { return menu_.get(); }

 private:
  ApplicationActions actions_;
  std::shared_ptr<Menu> model_;
  QMetaObject::Connection willOpen_;
  std::unique_ptr<QMenu> menu_;  // before the icon: the icon refers to it until it goes
  std::unique_ptr<QSystemTrayIcon> trayIcon_;
  std::unique_ptr<QtStatusButton> button_;
};

}  // namespace vessaro::platform::qt
