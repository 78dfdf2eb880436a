#include "shell/app_delegate.h"

namespace vessaro {

// Nothing is checked before: the desktop's browser gets the address as it is. A desktop that
// cannot open it says so, with the address to open by hand.
void AppDelegate::openCloud() {
  desktop.openURL(
      paths.cloudWorkspace,
      tellIfNotOpened("the cloud workspace", "Its address is " + paths.cloudWorkspace + "."));
}

// With a child running this starts the second copy that brings up show control.
void AppDelegate::startFromMenu() {
  services.startServices();
}

// Brings up show control, starting the services first when they do not run.
void AppDelegate::openShowControl() {
  services.openShowControl();
}

// The folder is shown selected in its parent, whether or not it exists yet.
void AppDelegate::showData() {
  desktop.activateFileViewerSelecting(
      {paths.dataDir},
      tellIfNotOpened("its data folder", "The data folder is " + paths.dataDir.string() + "."));
}

void AppDelegate::importEarlier() {
  importRun.importEarlier();
}

void AppDelegate::openPermissions() {
  permissionWatch.openPermissions();
}

}  // namespace vessaro
