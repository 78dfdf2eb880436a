#include "permissions/permission_watch.h"

#include <utility>

#include "permissions/permission_texts.h"
#include "platform/data_file.h"
#include "platform/files.h"

namespace vessaro {
namespace {

constexpr const char* grantMarkerName = "accessibility-granted";

}  // namespace

PermissionWatch::PermissionWatch(MainQueue& mainQueue, platform::Workspace& workspace,
                                 platform::KeyPressPermission& permission, Paths paths, Host& host)
    : mainQueue_(mainQueue),
      workspace_(workspace),
      permission_(permission),
      paths_(std::move(paths)),
      host_(host) {}

PermissionWatch::~PermissionWatch() {
  stopTimer();
}

bool PermissionWatch::take(Event event) {
  const auto row = lifeCycle_.fire(event);
  if (!row) return false;
  carryOut(row->effect);
  return true;
}

void PermissionWatch::carryOut(Effect effect) {
  switch (effect) {
    case Effect::none:
      break;
    case Effect::writeMarker:
      writeGrantMarker();
      break;
    case Effect::prompt:
      prompt();
      break;
    case Effect::watch:
      watch();
      break;
    case Effect::offerRestart:
      offerRestart();
      break;
  }
}

void PermissionWatch::close() {
  if (take(Event::close)) stopTimer();
}

void PermissionWatch::checkAccessibility() {
  take(permission_.keyPressesAllowed() ? Event::checkedGranted : Event::checkedMissing);
}

void PermissionWatch::prompt() {
  // One watch at a time. The old timer stops before the alert, so that it cannot tick while the
  // alert is open and raise a prompt of its own.
  stopTimer();
  if (grantMarkerExists()) {
    // Granted before and no longer: an update made the desktop forget the earlier grant.
    const auto& texts = permissionTexts;
    host_.showAlert({std::string(texts.reenableMessage),
                     std::string(texts.reenableInformative),
                     {std::string(texts.reenableOpenButton), std::string(texts.laterButton)}},
                    true, [this](int answer) { promptAnswered(answer); });
    return;
  }
  // The desktop's prompt does not wait for the person.
  permission_.showHowToAllowKeyPresses(host_.tellIfHelpPageNotOpened());
  promptAnswered(0);
}

void PermissionWatch::promptAnswered(int answer) {
  // Once a quit is decided, nothing opens; the answer is neither button then anyway.
  if (!take(Event::promptAnswered)) return;
  if (answer == platform::alertFirstButtonReturn) {
    workspace_.openURL(paths_.accessibilityPane, host_.tellIfHelpPageNotOpened());
  }
}

void PermissionWatch::watch() {
  // The timer is this object's, so it never ticks once this is gone.
  accessibilityTimer =
      mainQueue_.scheduledTimer(permissionPollInterval, true, [this](Timer&) { permissionTick(); });
}

void PermissionWatch::permissionTick() {
  if (permission_.keyPressesAllowed()) take(Event::tickGranted);
}

void PermissionWatch::offerRestart() {
  // Stop before the prompt, so that no second prompt can come while this one is open. This
  // runs inside the timer's own tick, which touches nothing of it afterwards.
  stopTimer();
  writeGrantMarker();
  const auto& texts = permissionTexts;
  host_.showAlert({std::string(texts.restartMessage),
                   std::string(texts.restartInformative),
                   {std::string(texts.restartNowButton), std::string(texts.laterButton)}},
                  true, [this](int answer) { restartAnswered(answer); });
}

void PermissionWatch::restartAnswered(int answer) {
  // An answer that comes after another check or a quit was decided restarts nothing.
  if (!take(Event::restartAnswered) || answer != platform::alertFirstButtonReturn) return;
  host_.restart();
}

void PermissionWatch::stopTimer() {
  if (accessibilityTimer != nullptr) accessibilityTimer->invalidate();
  accessibilityTimer.reset();
}

void PermissionWatch::writeGrantMarker() {
  // Only the marker's existence counts. A marker that cannot be written now is written the next
  // time the grant is seen; the person cannot act on the failure, so it is not shown. A link
  // or a pipe in its place is another matter: it is left alone (a pipe would block the
  // launch for ever) and reported once.
  auto opened = platform::openDataFile(paths_.dataDir / grantMarkerName,
                                       platform::DataFileMode::replace, 0600);
  if (!opened && opened.error().cause == Error::Cause::notRegularFile) {
    host_.dataFileRefused(grantMarkerName, opened.error().description);
  }
}

bool PermissionWatch::grantMarkerExists() const {
  return platform::files::exists(paths_.dataDir / grantMarkerName);
}

void PermissionWatch::openPermissions() {
  const auto& texts = permissionTexts;
  if (permission_.keyPressesAllowed()) {
    // The Automation page opens only once the alert is closed, and not after a quit.
    host_.showAlert({std::string(texts.goodMessage), std::string(texts.goodInformative), {}}, true,
                    [this](int) {
                      if (state() == State::closed) return;
                      workspace_.openURL(paths_.automationPane, host_.tellIfHelpPageNotOpened());
                    });
    return;
  }
  // Where the desktop's own prompt is this same page, the prompt that follows opens it.
  const bool promptOpensPage = texts.promptOpensPermissionPage && !grantMarkerExists();
  if (!promptOpensPage)
    workspace_.openURL(paths_.accessibilityPane, host_.tellIfHelpPageNotOpened());
  checkAccessibility();
}

}  // namespace vessaro
