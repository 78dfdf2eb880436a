#include "shell/quit_host.h"

#include <string>
#include <utility>

#include "quit/relaunch.h"
#include "shell/app_delegate.h"

namespace vessaro {
namespace {

constexpr const char* stillLiveMessage = "Vessaro is still live";
constexpr const char* stillLiveInformative =
    "Put every live session on Standby and wait for pending slide commands, then quit again. "
    "The show keeps running.";

}  // namespace

bool QuitHost::importWorks() {
  return controller.importRun.works();
}

void QuitHost::cancelImport() {
  controller.importRun.cancelImport();
}

// Only a child of ours: another copy's services are not ours to stop.
bool QuitHost::ownChildRuns() {
  return controller.services.ownChildRuns();
}

// The show services decide whether the show can end. What the stop child wrote is not for the
// refusal alert; its texts are fixed.
void QuitHost::askServicesToStop(std::function<void(bool ok)> answer) {
  controller.services.requestStop(
      [answer = std::move(answer)](bool ok, std::string /*message*/) { answer(ok); });
}

// Once a quit is decided nothing new starts: no show services, no import, no prompt.
void QuitHost::quitDecided() {
  controller.services.close();
  controller.importRun.close();
  controller.permissionWatch.close();
}

// The exit handling confirms the quit when the child ends; this makes sure it does end.
void QuitHost::boundServicesEnd() {
  controller.services.boundEnd();
}

void QuitHost::replyToQuit(bool ok) {
  controller.desktop.replyToApplicationShouldTerminate(ok);
}

// Alerts never stack: a refusal while the last one is still on screen is answered by that one,
// whose close the gate hears once.
void QuitHost::showQuitRefusal() {
  if (refusalShows) return;
  refusalShows = true;
  controller.showAlert({stillLiveMessage, stillLiveInformative, {}}, true, [this](int /*answer*/) {
    refusalShows = false;
    controller.quitGate.refusalAnswered();
  });
}

void QuitHost::relaunch() {
  // The process ends right after this; a relaunch that cannot start is dropped silently.
  (void)relaunchCommand(controller.desktop.bundlePath())->launch();
}

}  // namespace vessaro
