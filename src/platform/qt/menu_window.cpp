#include "platform/qt/menu_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vessaro::platform::qt {
namespace {

constexpr int buttonPadding = 24;

// '&' marks a mnemonic in a button's text; a title shows it as written.
QString buttonText(const std::string& title) {
  return QString::fromStdString(title).replace(QLatin1Char('&'), QLatin1String("&&"));
}

// An entry that does nothing when chosen is information, not a command.
bool isLabel(const MenuItem& item) {
  return item.target() == MenuTarget::none && item.action() == MenuAction::none &&
         !item.isCheckable() && !item.submenu();
}

}  // namespace

MenuWindow::MenuWindow(const std::string& title, std::shared_ptr<Menu> menu,
                       ApplicationActions actions)
    : menu_(std::move(menu)), actions_(std::move(actions)) {
  setWindowTitle(QString::fromStdString(title));
  setAccessibleName(QString::fromStdString(title));
  content_ = std::make_unique<QWidget>(this);
  setCentralWidget(content_.get());
  layout_ = std::make_unique<QVBoxLayout>(content_.get());
  layout_->setSizeConstraint(QLayout::SetFixedSize);
  if (menu_) {
    for (const auto& item : menu_->items()) addControl(item);
  }
}

MenuWindow::~MenuWindow() {
  for (const auto& [item, number] : observers_) {
    if (auto alive = item.lock()) alive->removeChangeObserver(number);
  }
}

void MenuWindow::addControl(const std::shared_ptr<MenuItem>& item) {
  if (item->isSeparator()) {
    auto line = std::make_unique<QFrame>(content_.get());
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout_->addWidget(line.get());
    controls_.push_back(std::move(line));
    return;
  }
  // The menus of this program hold no submenus beside the application menu's own.
  if (item->submenu()) return;
  std::unique_ptr<QWidget> control;
  if (isLabel(*item)) {
    auto label = std::make_unique<QLabel>(content_.get());
    label->setTextFormat(Qt::PlainText);
    control = std::move(label);
  } else {
    std::unique_ptr<QAbstractButton> button;
    if (item->isCheckable()) {
      button = std::make_unique<QCheckBox>(content_.get());
    } else {
      button = std::make_unique<QPushButton>(content_.get());
    }
    // Queued like a menu's choice, so a dialog the command opens runs outside the click's own
    // event handling. Qt flips a check box by itself; the handler decides, and the item's change
    // puts the mark where the handler left it. A check box acts on `toggled`: a screen reader's
    // Toggle action flips it without a click.
    const auto choose = [this, item] {
      QMetaObject::invokeMethod(
          this, [item, actions = actions_] { chooseMenuItem(item, actions); },
          Qt::QueuedConnection);
    };
    if (item->isCheckable()) {
      QObject::connect(button.get(), &QAbstractButton::toggled, this, choose);
    } else {
      QObject::connect(button.get(), &QAbstractButton::clicked, this, choose);
    }
    control = std::move(button);
  }
  layout_->addWidget(control.get());
  follow(item, control.get());
  controls_.push_back(std::move(control));
}

void MenuWindow::follow(const std::shared_ptr<MenuItem>& item, QWidget* control) {
  const auto show = [control = QPointer<QWidget>(control)](const MenuItem& changed) {
    if (control.isNull()) return;
    const QString title = QString::fromStdString(changed.title());
    control->setAccessibleName(title);
    if (auto* label = qobject_cast<QLabel*>(control.data())) {
      // The state line reads as text whatever its menu entry's enabled state.
      label->setText(title);
      return;
    }
    auto* button = qobject_cast<QAbstractButton*>(control.data());
    button->setText(buttonText(changed.title()));
    // Room around the longest title, which a button's own size leaves without.
    if (qobject_cast<QPushButton*>(button) != nullptr) {
      button->setMinimumWidth(button->sizeHint().width() + buttonPadding);
    }
    button->setEnabled(changed.isEnabled());
    if (changed.isCheckable()) {
      // The mark follows the item; that is no choice of the person's.
      const QSignalBlocker quiet(button);
      button->setChecked(changed.isOn());
    }
  };
  show(*item);
  observers_.emplace_back(item, item->addChangeObserver(show));
}

void MenuWindow::present() {
  // A hidden window reads its items as it shows; one on show already reads them now.
  if (isVisible() && menu_) menu_->willOpen();
  show();
  raise();
  activateWindow();
}

void MenuWindow::showEvent(QShowEvent* event) {
  // As a menu brings its items up to date as it opens (the autostart entry may have changed).
  if (menu_) menu_->willOpen();
  QMainWindow::showEvent(event);
}

void MenuWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && menu_) menu_->willOpen();
  QMainWindow::changeEvent(event);
}

void MenuWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      close();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (auto* button = qobject_cast<QAbstractButton*>(focusWidget());
          button != nullptr && button->isEnabled()) {
        button->click();
        return;
      }
      break;
    default:
      break;
  }
  QMainWindow::keyPressEvent(event);
}

}  // namespace vessaro::platform::qt
