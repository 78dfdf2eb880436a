#include <memory>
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

platform::TerminateReply AppDelegate::applicationShouldTerminate() {
  return quitGate.applicationShouldTerminate();
}

void AppDelegate::applicationWillTerminate() {
  quitGate.applicationWillTerminate();
}

bool AppDelegate::importWorks() {
  return importRun.works();
}

void AppDelegate::cancelImport() {
  importRun.cancelImport();
}

bool AppDelegate::childRuns() {
  return services.ownChildRuns();
}

// The show services decide whether the show can end. What the stop child wrote is not for the
// refusal alert; its texts are fixed.
void AppDelegate::askServicesToStop(std::function<void(bool ok)> answer) {
  services.requestStop(
      [answer = std::move(answer)](bool ok, std::string /*message*/) { answer(ok); });
}

// Once a quit is decided nothing new starts: no show services, no import, no prompt.
void AppDelegate::quitDecided() {
  services.close();
  importRun.close();
  permissionWatch.close();
}

// The exit handling confirms the quit when the child ends; this makes sure it does end.
void AppDelegate::boundServicesEnd() {
  services.boundEnd();
}

void AppDelegate::replyToQuit(bool ok) {
  desktop.replyToApplicationShouldTerminate(ok);
}

void AppDelegate::showQuitRefusal() {
  showAlert({stillLiveMessage, stillLiveInformative, {}}, true,
            [this](int /*answer*/) { quitGate.refusalAnswered(); });
}

void AppDelegate::relaunch() {
  // The process ends right after this; a relaunch that cannot start is dropped silently.
  (void)relaunchCommand(desktop.bundlePath())->launch();
}

}  // namespace vessaro
