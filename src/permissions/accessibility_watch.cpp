#include <memory>
#include <string>

#include "platform/files.h"
#include "shell/app_delegate.h"
#include "shell/bounds.h"

namespace vessaro {
namespace {

constexpr const char* accessibilityMarkerName = "accessibility-granted";

constexpr const char* reenableMessage = "Turn Accessibility on again for this update";
constexpr const char* reenableInformative =
    "macOS sees each new version of Vessaro as a new app, so the switch you turned on before no "
    "longer applies.\n\n"
    "1. In Accessibility, select Vessaro and click \u2212 to remove it.\n"
    "2. Click +, choose Vessaro in Applications, and switch it on.\n"
    "3. Restart Vessaro when asked.\n\n"
    "This stops once Vessaro is signed with an Apple Developer ID.";
constexpr const char* reenableOpenButton = "Open Accessibility Settings";

constexpr const char* restartMessage = "Accessibility is on";
constexpr const char* restartInformative =
    "Vessaro needs to restart before phones can move slides. Restart now? If a session is Live, "
    "put it on Standby first.";
constexpr const char* restartNowButton = "Restart Now";

constexpr const char* laterButton = "Later";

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

  if (platform::files::exists(paths.dataDir / accessibilityMarkerName)) {
    // Trusted before and no longer: an update made the desktop forget the earlier grant.
    const int answer =
        runAlert(reenableMessage, reenableInformative, {reenableOpenButton, laterButton});
    if (answer == platform::alertFirstButtonReturn) desktop.openURL(paths.accessibilityPane);
  } else {
    desktop.promptForTrust();
  }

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
  const int answer = runAlert(restartMessage, restartInformative, {restartNowButton, laterButton});
  if (answer != platform::alertFirstButtonReturn) return;

  // The quit gate decides; a refused quit sets this back.
  relaunchAfterQuit = true;
  desktop.terminate();
}

void AppDelegate::writeAccessibilityMarker() {
  // Only the marker's existence counts. A marker that cannot be written now is written the next
  // time the trust is seen; the person cannot act on the failure, so it is not shown.
  (void)platform::files::writeFile(paths.dataDir / accessibilityMarkerName, "");
}

}  // namespace vessaro
