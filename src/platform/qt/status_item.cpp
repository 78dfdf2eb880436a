#include "platform/qt/status_item.h"

#include <QApplication>
#include <QCursor>
#include <QPalette>
#include <QThread>
#include <utility>

#include "platform/qt/icon_rendering.h"

namespace vessaro::platform::qt {
namespace {

constexpr QSize trayIconSize(22, 22);

QColor templateColor() {
  return QApplication::palette().color(QPalette::WindowText);
}

}  // namespace

void QtStatusButton::setImage(std::optional<Image> image) {
  image_ = std::move(image);
  icon_ = image_ ? iconForImage(*image_, templateColor()) : QIcon();
  redraw();
}

void QtStatusButton::setToolTip(std::string toolTip) {
  trayIcon_.setToolTip(QString::fromStdString(toolTip));
}

void QtStatusButton::setAppearsDisabled(bool disabled) {
  disabled_ = disabled;
  redraw();
}

void QtStatusButton::redraw() {
  if (icon_.isNull()) {
    // No picture of its own: the tray keeps showing the application's icon.
    shown_ = QIcon();
    trayIcon_.setIcon(QApplication::windowIcon());
    return;
  }
  const QSize size = image_ && image_->width > 0 && image_->height > 0
                         ? QSize(image_->width, image_->height)
                         : trayIconSize;
  shown_ = disabled_ ? dimmed(icon_, size) : icon_;
  trayIcon_.setIcon(shown_);
}

QtStatusItem::QtStatusItem(bool trayAvailable, ApplicationActions actions)
    : actions_(std::move(actions)),
      menu_(std::make_unique<QMenu>()),
      trayIcon_(std::make_unique<QSystemTrayIcon>()) {
  trayIcon_->setIcon(QApplication::windowIcon());
  trayIcon_->setToolTip(QApplication::applicationName());
  trayIcon_->setContextMenu(menu_.get());
  QObject::connect(
      trayIcon_.get(), &QSystemTrayIcon::activated, menu_.get(),
      [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
          openMenu();
        }
      });
  if (trayAvailable) button_ = std::make_unique<QtStatusButton>(*trayIcon_);
  trayIcon_->show();
}

QtStatusItem::~QtStatusItem() {
  // The controller that owns this item can lose its last owner on a background thread (a
  // relay that was logging as the program ended). Qt objects may only be touched on their
  // own thread, so from anywhere else they are handed to it to delete.
  if (QThread::currentThread() != trayIcon_->thread()) {
    button_.reset();
    trayIcon_.release()->deleteLater();
    menu_.release()->deleteLater();
    return;
  }
  trayIcon_->hide();
}

void QtStatusItem::setMenu(std::shared_ptr<Menu> menu) {
  menu_->clear();
  QObject::disconnect(willOpen_);
  model_ = std::move(menu);
  if (!model_) return;
  fillMenu(*menu_, *model_, actions_);
  willOpen_ = QObject::connect(menu_.get(), &QMenu::aboutToShow, menu_.get(),
                               [model = model_] { model->willOpen(); });
}

void QtStatusItem::openMenu() {
  // The second click of a double click finds the menu open already.
  if (menu_->isVisible() || menu_->isEmpty()) return;
  const QRect iconArea = trayIcon_->geometry();
  menu_->popup(iconArea.isValid() ? iconArea.bottomLeft() : QCursor::pos());
}

}  // namespace vessaro::platform::qt
