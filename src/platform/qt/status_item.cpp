#include "platform/qt/status_item.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QTimer>
#include <utility>

#include "platform/qt/icon_rendering.h"

namespace vessaro::platform::qt {
namespace {

constexpr QSize trayIconSize(22, 22);
const QString symbolicIconName = QStringLiteral("vessaro-symbolic");

bool onWayland() {
  return QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
}

}  // namespace

void QtStatusButton::setImage(std::optional<Image> image) {
  image_ = std::move(image);
  icon_ = image_ ? trayPicture(*image_, QApplication::palette()) : QIcon();
  redraw();
}

void QtStatusButton::setToolTip(std::string toolTip) {
  toolTip_ = std::move(toolTip);
  item_.showToolTip();
}

void QtStatusButton::setAppearsDisabled(bool disabled) {
  disabled_ = disabled;
  redraw();
}

void QtStatusButton::redraw() {
  // Without a picture of its own the tray shows the application's icon, dimmed all the same.
  const QIcon picture = icon_.isNull() ? QApplication::windowIcon() : icon_;
  const QSize size = image_ && image_->width > 0 && image_->height > 0
                         ? QSize(image_->width, image_->height)
                         : trayIconSize;
  shown_ = disabled_ ? dimmed(picture, size) : picture;
  item_.showPicture();
}

QtStatusItem::QtStatusItem(ApplicationActions actions, TrayHostProbe probe)
    : actions_(std::move(actions)),
      probe_(std::move(probe)),
      menu_(std::make_unique<QMenu>()),
      button_(std::make_unique<QtStatusButton>(*this)) {
  button_->toolTip_ = QApplication::applicationName().toStdString();
  button_->redraw();
  if (probe_) {
    present_ = probe_();
  } else {
    watch_ = std::make_unique<TrayHostWatch>([this](TrayHost now) { trayHostChanged(now); });
    present_ = watch_->current();
  }
  if (present_ != TrayHost::none) makeTrayIcon(present_);
}

// Made and destroyed on the main thread, like the controller that owns it.
QtStatusItem::~QtStatusItem() {
  watch_.reset();
  if (trayIcon_) trayIcon_->hide();
}

void QtStatusItem::trayHostChanged(TrayHost now) {
  const bool wasShown = isShown();
  present_ = now;
  if (trayIcon_ == nullptr && now == TrayHost::statusNotifierItem) {
    makeTrayIcon(now);
  } else if (trayIcon_ == nullptr && now == TrayHost::xembed && !waitingForBus_) {
    // Once, not repeatedly: the host's bus registration, if any, comes as an event meanwhile.
    waitingForBus_ = true;
    QTimer::singleShot(busRegistrationWaitMs, menu_.get(), [this] { busRegistrationWaited(); });
  }
  tellIfShownChanged(wasShown);
}

void QtStatusItem::busRegistrationWaited() {
  waitingForBus_ = false;
  if (trayIcon_ != nullptr || present_ == TrayHost::none) return;
  const bool wasShown = isShown();
  makeTrayIcon(present_);
  tellIfShownChanged(wasShown);
}

void QtStatusItem::tellIfShownChanged(bool wasShown) {
  if (isShown() != wasShown && shownHandler_) shownHandler_();
}

void QtStatusItem::makeTrayIcon(TrayHost host) {
  host_ = host;
  trayIcon_ = std::make_unique<QSystemTrayIcon>();
  showPicture();
  showToolTip();
  if (host_ == TrayHost::statusNotifierItem) withoutKeyHints(*menu_);
  trayIcon_->setContextMenu(menu_.get());
  QObject::connect(
      trayIcon_.get(), &QSystemTrayIcon::activated, menu_.get(),
      [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
          openMenu();
        }
      });
  trayIcon_->show();
}

void QtStatusItem::showPicture() {
  if (!trayIcon_) return;
  // A desktop that draws the tray itself recolours a symbolic icon for its panel; it gets the
  // icon's theme name while the picture is the program's own and undimmed (a theme name has no
  // dimmed look). Everywhere else the drawn picture goes.
  const bool ownPicture =
      button_->image_ && button_->image_->kind == Image::Kind::resource && !button_->icon_.isNull();
  if (host_ == TrayHost::statusNotifierItem && ownPicture && !button_->disabled_ &&
      QIcon::hasThemeIcon(symbolicIconName)) {
    trayIcon_->setIcon(QIcon::fromTheme(symbolicIconName));
    return;
  }
  trayIcon_->setIcon(button_->shown_);
}

void QtStatusItem::showToolTip() {
  if (trayIcon_) trayIcon_->setToolTip(QString::fromStdString(button_->toolTip_));
}

void QtStatusItem::setMenu(std::shared_ptr<Menu> menu) {
  menu_->clear();
  QObject::disconnect(willOpen_);
  model_ = std::move(menu);
  if (!model_) return;
  fillMenu(*menu_, *model_, actions_);
  if (host_ == TrayHost::statusNotifierItem) withoutKeyHints(*menu_);
  willOpen_ = QObject::connect(menu_.get(), &QMenu::aboutToShow, menu_.get(),
                               [model = model_] { model->willOpen(); });
}

void QtStatusItem::openMenu() {
  // A StatusNotifierItem host on Wayland shows the menu itself; a popup of our own would open
  // there as an ordinary window.
  if (host_ == TrayHost::statusNotifierItem && onWayland()) return;
  // The second click of a double click finds the menu open already.
  if (menu_->isVisible() || menu_->isEmpty()) return;
  const QRect iconArea = trayIcon_ ? trayIcon_->geometry() : QRect();
  menu_->popup(iconArea.isValid() ? iconArea.bottomLeft() : QCursor::pos());
}

}  // namespace vessaro::platform::qt
