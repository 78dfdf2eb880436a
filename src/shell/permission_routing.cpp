#include <string>
#include <utility>
#include <vector>

#include "shell/app_delegate.h"

namespace vessaro {

void AppDelegate::openPermissions() {
  permissionWatch.openPermissions();
}

// The quit gate decides; a refused quit sets the relaunch back.
void AppDelegate::restart() {
  quitGate.restartAsked();
  desktop.terminate();
}

}  // namespace vessaro
