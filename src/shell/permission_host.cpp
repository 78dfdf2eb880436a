/*
 * Passes what the permission code asks for on to the controller, which owns the dialogs, the quit
 * gate and the paths.
 */
#include "shell/permission_host.h"

#include <utility>

#include "shell/app_delegate.h"

namespace vessaro {

void PermissionHost::showAlert(platform::Alert alert, bool bringToFront,
                               std::function<void(int answer)> answered) {
  controller.showAlert(std::move(alert), bringToFront, std::move(answered));
}

platform::OpenFailure PermissionHost::tellIfHelpPageNotOpened() {
  // Names the plain file path, built the same way as in makePathLayout; the two must change
  // together.
  return controller.tellIfNotOpened(
      "its permission help page",
      "The page is " + (controller.paths.resources / "help" / "permissions.html").string() + ".");
}

// The quit gate decides; a refused quit takes the relaunch back.
void PermissionHost::restart() {
  // Recorded before terminate, so that the gate already knows of the relaunch when it decides.
  controller.quitGate.restartAsked();
  controller.desktop.terminate();
}

void PermissionHost::dataFileRefused(std::string name, std::string description) {
  controller.dataFileRefused(std::move(name), std::move(description));
}

}  // namespace vessaro
