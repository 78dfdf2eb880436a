#pragma once

#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <functional>
#include <memory>
#include <string>

#include "platform/menu.h"

namespace vessaro::platform::qt {

// Performs one of the application's own actions (about, hide, quit).
using ApplicationActions = std::function<void(MenuAction action)>;

// A one-letter key equivalent as a Ctrl shortcut (an upper-case letter adds Shift); empty for
// none.
QKeySequence shortcutFor(const std::string& keyEquivalent);

// What choosing the item does: its handler (controller target) or the application's action.
void chooseMenuItem(const std::shared_ptr<MenuItem>& item, const ApplicationActions& actions);

// Fills `target` with the items of `menu`. Each action follows its item's title and enabled
// state from then on. Choosing an item runs, after the menu has closed, the item's handler
// (controller target) or the application's action. The key shown beside an entry chooses it
// while the menu is open.
void fillMenu(QMenu& target, const Menu& menu, const ApplicationActions& actions);

// Takes the keys off the entries, for a menu that another program draws (a StatusNotifierItem
// host, over D-Bus): it may show them, but their presses never reach this program.
void withoutKeyHints(QMenu& menu);

// The same for a menu bar: each top item with a submenu becomes a menu. An item without a
// title takes its submenu's title, or the application's name (the application menu).
void fillMenuBar(QMenuBar& target, const Menu& menu, const ApplicationActions& actions);

}  // namespace vessaro::platform::qt
