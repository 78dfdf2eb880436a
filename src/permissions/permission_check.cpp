#include <string>

#include "permissions/permission_texts.h"
#include "shell/app_delegate.h"

namespace vessaro {

void AppDelegate::openPermissions() {
  const auto& texts = permissionTexts;
  if (desktop.isProcessTrusted()) {
    // Modal: the Automation page opens only once the alert is closed.
    runAlert(std::string(texts.goodMessage), std::string(texts.goodInformative));
    desktop.openURL(paths.automationPane, tellIfHelpPageNotOpened());
    return;
  }
  // Where the desktop's trust prompt is this same page, the prompt that follows opens it.
  const bool promptOpensPage = texts.promptOpensAccessibilityPage && !accessibilityMarkerExists();
  if (!promptOpensPage) desktop.openURL(paths.accessibilityPane, tellIfHelpPageNotOpened());
  checkAccessibility();
}

}  // namespace vessaro
