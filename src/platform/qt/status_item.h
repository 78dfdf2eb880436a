#pragma once

#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>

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
  // How often to look for a tray host while there is none.
  static constexpr int hostPollMs = 250;

  QtStatusItem(ApplicationActions actions, TrayHostProbe probe);
  ~QtStatusItem() override;

  StatusButton* button() override { return button_.get(); }
  void setMenu(std::shared_ptr<Menu> menu) override;
  bool isShown() const override { return trayIcon_ != nullptr; }

  // What a left click or a double click on the icon does (a right click opens the same menu
  // as the icon's context menu).
  void openMenu();

  // Null until a tray host runs.
  QSystemTrayIcon* trayIcon() { return trayIcon_.get(); }
  TrayHost host() const { return host_; }
  QMenu* menu() { return menu_.get(); }

 private:
  friend class QtStatusButton;
  void lookForHost();
  void makeTrayIcon(TrayHost host);
  void showPicture();
  void showToolTip();

  ApplicationActions actions_;
  TrayHostProbe probe_;
  std::shared_ptr<Menu> model_;
  QMetaObject::Connection willOpen_;
  std::unique_ptr<QMenu> menu_;  // before the icon: the icon refers to it until it goes
  std::unique_ptr<QSystemTrayIcon> trayIcon_;
  std::unique_ptr<QtStatusButton> button_;
  std::unique_ptr<QTimer> hostPoll_;
  TrayHost host_ = TrayHost::none;
  bool xembedSeen_ = false;
};

}  // namespace vessaro::platform::qt
