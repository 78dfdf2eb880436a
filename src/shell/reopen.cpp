#include "shell/app_delegate.h"

namespace vessaro {

// A second launch or a click on the launcher icon means "show me the show control" where the
// tray holds the menu; where no tray shows it, the window with the menu is the way in.
bool AppDelegate::applicationShouldHandleReopen(bool) {
  if (statusMenu != nullptr && !trayShowsMenu()) {
    showMenuWindow();
  } else {
    openShowControl();
  }
  return false;
}

}  // namespace vessaro
