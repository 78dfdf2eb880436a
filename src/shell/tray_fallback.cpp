#include <string>

#include "shell/app_delegate.h"
#include "shell/state_line.h"

namespace vessaro {

// A status item without a button, or one no tray host shows, leaves the menu out of reach.
bool AppDelegate::trayShowsMenu() const {
  return statusItem != nullptr && statusItem->button() != nullptr && statusItem->isShown();
}

// The same menu model as the tray's, so the window's texts, order and enabled states are the
// menu's and follow it.
void AppDelegate::showMenuWindow() {
  if (statusMenu == nullptr || quitGate.quitting()) return;
  desktop.showMenuWindow(std::string(productName), statusMenu);
}

// The icon takes over from the window once a tray shows it. A tray that goes away brings the
// window back only when the person opens Vessaro again: a panel that restarts would otherwise
// flash it.
void AppDelegate::trayPresenceChanged() {
  if (trayShowsMenu()) desktop.hideMenuWindow();
}

}  // namespace vessaro
