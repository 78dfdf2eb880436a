#include "shell/app_delegate.h"

namespace vessaro {
namespace {

constexpr const char* permissionsGoodMessage = "Permissions look good";
constexpr const char* permissionsGoodInformative =
    "Vessaro can move slides. If PowerPoint or Keynote still won't respond, check System Settings "
    "\u2192 Privacy & Security \u2192 Automation and make sure Vessaro may control System Events "
    "and your presentation app.";

}  // namespace

void AppDelegate::openPermissions() {
  if (desktop.isProcessTrusted()) {
    // Modal: the Automation page opens only once the alert is closed.
    runAlert(permissionsGoodMessage, permissionsGoodInformative);
    desktop.openURL(paths.automationPane);
    return;
  }
  desktop.openURL(paths.accessibilityPane);
  checkAccessibility();
}

}  // namespace vessaro
