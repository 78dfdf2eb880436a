#include <memory>
#include <string>

#include "permissions/permission_texts.h"
#include "platform/data_file.h"
#include "platform/files.h"
#include "shell/app_delegate.h"
#include "shell/bounds.h"

namespace vessaro {
namespace {

constexpr const char* accessibilityMarkerName = "accessibility-granted";

}  // namespace

void AppDelegate::checkAccessibility() {
  if (desktop.isProcessTrusted()) {
    // A poll timer that may still tick is left alone: its next tick sees the trust too.
    writeAccessibilityMarker();
    return;
  }

  // One watch at a time. The old timer stops before the alert, so that it cannot tick inside
  // the alert's modal loop (some desktops run timers there) and raise a prompt of its own.
  if (accessibilityTimer != nullptr) accessibilityTimer->invalidate();
  accessibilityTimer.reset();

  if (accessibilityMarkerExists()) {
    // Trusted before and no longer: an update made the desktop forget the earlier grant.
    const auto& texts = permissionTexts;
    const int answer =
        runAlert(std::string(texts.reenableMessage), std::string(texts.reenableInformative),
                 {std::string(texts.reenableOpenButton), std::string(texts.laterButton)});
    if (answer == platform::alertFirstButtonReturn && !quitDecided()) {
      desktop.openURL(paths.accessibilityPane, tellIfHelpPageNotOpened());
    }
  } else {
    desktop.promptForTrust(tellIfHelpPageNotOpened());
  }

  if (quitDecided()) return;  // decided while the alert was open
  accessibilityTimer = desktop.scheduledTimer(
      accessibilityPollInterval, true, [controller = weak_from_this()](platform::Timer& timer) {
        if (auto self = controller.lock()) {
          self->accessibilityTick(timer);
        } else {
          timer.invalidate();
        }
      });
}

void AppDelegate::accessibilityTick(platform::Timer& timer) {
  // Timers tick inside modal loops too: one alert at a time. The poll goes on, so the prompt
  // comes with the first tick after the open alert or panel has closed.
  if (openModals > 0) return;
  if (!desktop.isProcessTrusted()) return;

  // Stop before the prompt, so that no second prompt can come while this one is open.
  timer.invalidate();
  // Destroying our timer here is fine: `timer` is not touched again below.
  if (accessibilityTimer.get() == &timer) accessibilityTimer.reset();

  writeAccessibilityMarker();
  const auto& texts = permissionTexts;
  const int answer =
      runAlert(std::string(texts.restartMessage), std::string(texts.restartInformative),
               {std::string(texts.restartNowButton), std::string(texts.laterButton)});
  if (answer != platform::alertFirstButtonReturn) return;

  // The quit gate decides; a refused quit sets this back.
  relaunchAfterQuit = true;
  desktop.terminate();
}

void AppDelegate::writeAccessibilityMarker() {
  // Only the marker's existence counts. A marker that cannot be written now is written the next
  // time the trust is seen; the person cannot act on the failure, so it is not shown. A link
  // or a pipe in its place is another matter: it is left alone (a pipe would block the
  // launch for ever) and reported once.
  auto opened = platform::openDataFile(paths.dataDir / accessibilityMarkerName,
                                       platform::DataFileMode::replace, 0600);
  if (!opened && opened.error().cause == platform::Error::Cause::notRegularFile) {
    reportDataFileRefused(accessibilityMarkerName, opened.error().description);
  }
}

}  // namespace vessaro

namespace vessaro {

bool AppDelegate::accessibilityMarkerExists() const {
  return platform::files::exists(paths.dataDir / accessibilityMarkerName);
}

}  // namespace vessaro
