#pragma once

#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/desktop.h"
#include "platform/qt/menu_builder.h"
#include "platform/qt/tray_host.h"

namespace vessaro::platform::qt {

class QtStatusItem;

// The tray icon's picture, tooltip and dimming. The item keeps them while no tray host shows
// it, and hands them to the icon a host shows later.
class QtStatusButton : public StatusButton {
 public:
  explicit QtStatusButton(QtStatusItem& item) : item_(item) {}

  void setImage(std::optional<Image> image) override;
  void setToolTip(std::string toolTip) override;
  void setAppearsDisabled(bool disabled) override;

  bool appearsDisabled() const { return disabled_; }
  const std::string& toolTip() const { return toolTip_; }
  // The picture as it is drawn now (dimmed while the button appears disabled).
  const QIcon& shownIcon() const { return shown_; }
  const std::optional<Image>& image() const { return image_; }

 private:
  friend class QtStatusItem;
  void redraw();

  QtStatusItem& item_;
  std::optional<Image> image_;
  QIcon icon_;  // the image as a tray picture, before dimming
  QIcon shown_;
  std::string toolTip_;
  bool disabled_ = false;
};

// A status item is a tray icon. Qt settles on one tray protocol (StatusNotifierItem or XEmbed)
// the first time a tray icon is made, for the rest of the run, so the icon is made only once a
// tray host runs: at once when there is one, otherwise as soon as one appears. A host that
// restarts later gets the icon back from Qt itself.
class QtStatusItem : public StatusItem {
 public:
  // How long an X11 tray that has just appeared is given to register on the bus as well: a
  // panel that hosts both kinds does both at about the same moment, and the richer protocol
  // should win.
  static constexpr int busRegistrationWaitMs = 250;

  // Without a probe, the item learns of tray hosts from a TrayHostWatch on the desktop; with
  // one (tests), it asks the probe once and is told of changes by trayHostChanged.
  QtStatusItem(ApplicationActions actions, TrayHostProbe probe);
  ~QtStatusItem() override;

  StatusButton* button() override { return button_.get(); }
  void setMenu(std::shared_ptr<Menu> menu) override;
  // The icon exists and a tray host runs to show it.
  bool isShown() const override { return trayIcon_ != nullptr && present_ != TrayHost::none; }
  void setShownHandler(std::function<void()> handler) override {
    shownHandler_ = std::move(handler);
  }

  // The desktop's tray host is now `now`.
  void trayHostChanged(TrayHost now);

  // What a left click or a double click on the icon does (a right click opens the same menu
  // as the icon's context menu).
  void openMenu();

  // Null until a tray host runs.
  QSystemTrayIcon* trayIcon() { return trayIcon_.get(); }
  TrayHost host() const { return host_; }
  QMenu* menu() { return menu_.get(); }

 private:
  friend class QtStatusButton;
  void busRegistrationWaited();
  void makeTrayIcon(TrayHost host);
  void tellIfShownChanged(bool wasShown);
  void showPicture();
  void showToolTip();

  ApplicationActions actions_;
  TrayHostProbe probe_;
  std::shared_ptr<Menu> model_;
  QMetaObject::Connection willOpen_;
  std::unique_ptr<QMenu> menu_;  // before the icon: the icon refers to it until it goes
  std::unique_ptr<QSystemTrayIcon> trayIcon_;
  std::unique_ptr<QtStatusButton> button_;
  std::unique_ptr<TrayHostWatch> watch_;
  std::function<void()> shownHandler_;
  TrayHost host_ = TrayHost::none;     // the kind the icon was made for
  TrayHost present_ = TrayHost::none;  // the kind running now
  bool waitingForBus_ = false;
};

}  // namespace vessaro::platform::qt
