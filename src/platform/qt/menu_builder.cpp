#include "platform/qt/menu_builder.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <cctype>
#include <memory>

namespace vessaro::platform::qt {
namespace {

// '&' marks a mnemonic in Qt's action texts; a title shows it as written.
QString actionText(const std::string& title) {
  return QString::fromStdString(title).replace(QLatin1Char('&'), QLatin1String("&&"));
}

void choose(const std::shared_ptr<MenuItem>& item, const ApplicationActions& actions) {
  if (item->target() == MenuTarget::controller) {
    item->performHandler();
  } else if (item->action() != MenuAction::none && actions) {
    actions(item->action());
  }
}

QString submenuTitle(const MenuItem& item) {
  if (!item.title().empty()) return actionText(item.title());
  if (item.submenu() && !item.submenu()->title().empty())
    return actionText(item.submenu()->title());
  return QCoreApplication::applicationName();
}

// Queued, so that a modal dialog opened by the item runs after the menu has closed, not
// inside the menu's own event handling.
void connectChoice(QAction* action, const std::shared_ptr<MenuItem>& item,
                   const ApplicationActions& actions) {
  QObject::connect(action, &QAction::triggered, action, [action, item, actions] {
    QMetaObject::invokeMethod(
        action, [item, actions] { choose(item, actions); }, Qt::QueuedConnection);
  });
}

void observe(const std::shared_ptr<MenuItem>& item, QAction* action) {
  item->setChangeObserver([action = QPointer<QAction>(action)](const MenuItem& changed) {
    if (action.isNull()) return;
    action->setText(changed.submenu() ? submenuTitle(changed) : actionText(changed.title()));
    action->setEnabled(changed.isEnabled());
    action->setCheckable(changed.isCheckable());
    action->setChecked(changed.isOn());
  });
}

void addItem(QMenu& target, const std::shared_ptr<MenuItem>& item,
             const ApplicationActions& actions) {
  if (item->isSeparator()) {
    target.addSeparator();
    return;
  }
  if (item->submenu()) {
    QMenu* submenu = target.addMenu(submenuTitle(*item));
    fillMenu(*submenu, *item->submenu(), actions);
    submenu->menuAction()->setEnabled(item->isEnabled());
    observe(item, submenu->menuAction());
    return;
  }
  QAction* action = target.addAction(actionText(item->title()));
  action->setEnabled(item->isEnabled());
  action->setShortcut(shortcutFor(item->keyEquivalent()));
  // Qt flips a checkable action by itself when it is chosen; the handler decides, and the
  // item's change puts the mark where the handler left it.
  action->setCheckable(item->isCheckable());
  action->setChecked(item->isOn());
  connectChoice(action, item, actions);
  observe(item, action);
}

// The keys shown beside a menu's entries, made to work while the menu is open, as a menu's key
// equivalents do on macOS. Qt alone does not: it matches an action's shortcut only in a window
// that the action belongs to, and a popup menu that is not part of a menu bar is none.
class KeyEquivalents : public QObject {
 public:
  static constexpr const char* name = "vessaro-key-equivalents";

  explicit KeyEquivalents(QMenu& menu) : QObject(&menu), menu_(menu) { setObjectName(name); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &menu_ || event->type() != QEvent::KeyPress) return false;
    const auto* press = static_cast<QKeyEvent*>(event);
    const QKeySequence pressed(press->keyCombination());
    for (QAction* action : menu_.actions()) {
      if (action->shortcut().isEmpty() || action->shortcut() != pressed) continue;
      if (!action->isEnabled() || !action->isVisible()) return false;
      // As a click does: the menu closes, then the entry acts.
      menu_.hide();
      action->trigger();
      return true;
    }
    return false;
  }

 private:
  QMenu& menu_;
};

}  // namespace

QKeySequence shortcutFor(const std::string& keyEquivalent) {
  if (keyEquivalent.size() != 1) return {};
  const auto key = static_cast<unsigned char>(keyEquivalent.front());
  if (std::isupper(key)) return QKeySequence(QStringLiteral("Ctrl+Shift+") + QChar(key));
  return QKeySequence(QStringLiteral("Ctrl+") + QChar(std::toupper(key)));
}

void chooseMenuItem(const std::shared_ptr<MenuItem>& item, const ApplicationActions& actions) {
  choose(item, actions);
}

void fillMenu(QMenu& target, const Menu& menu, const ApplicationActions& actions) {
  for (const auto& item : menu.items()) addItem(target, item, actions);
  // Once per menu, also when it is filled anew (found by name: the class has no meta-object).
  if (target.findChild<QObject*>(KeyEquivalents::name, Qt::FindDirectChildrenOnly) == nullptr) {
    // Owned by the menu, as its child.
    target.installEventFilter(std::make_unique<KeyEquivalents>(target).release());
  }
}

void withoutKeyHints(QMenu& menu) {
  for (QAction* action : menu.actions()) {
    action->setShortcut(QKeySequence());
    if (action->menu() != nullptr) withoutKeyHints(*action->menu());
  }
}

void fillMenuBar(QMenuBar& target, const Menu& menu, const ApplicationActions& actions) {
  for (const auto& item : menu.items()) {
    if (item->isSeparator()) continue;
    if (item->submenu()) {
      QMenu* submenu = target.addMenu(submenuTitle(*item));
      fillMenu(*submenu, *item->submenu(), actions);
      observe(item, submenu->menuAction());
    } else {
      QAction* action = target.addAction(actionText(item->title()));
      action->setEnabled(item->isEnabled());
      connectChoice(action, item, actions);
      observe(item, action);
    }
  }
}

}  // namespace vessaro::platform::qt
