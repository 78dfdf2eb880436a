#include <memory>
#include <string>

#include "platform/task.h"
#include "shell/app_delegate.h"
#include "shell/bounds.h"

namespace vessaro {
namespace {

constexpr const char* stillLiveMessage = "Vessaro is still live";
constexpr const char* stillLiveInformative =
    "Put every live session on Standby and wait for pending slide commands, then quit again. "
    "The show keeps running.";

}  // namespace

platform::TerminateReply AppDelegate::applicationShouldTerminate() {
  // A request while a stop request runs is answered by that one: no second stop request.
  // Once the show services have accepted, their end replies.
  if (quitting || quitStopPending) return platform::TerminateReply::later;
  if (launcher == nullptr || !launcher->isRunning()) return platform::TerminateReply::now;

  // The show services decide whether the show can end. Each ask starts its own stop
  // request; the reply comes through the completion (at once, inside this call, when the
  // stop child cannot start).
  std::weak_ptr<AppDelegate> controller = weak_from_this();
  std::shared_ptr<platform::Task> remembered = launcher;
  quitStopPending = true;
  requestStop([controller, remembered](bool ok, std::string /*message*/) {
    if (auto self = controller.lock()) self->finishQuit(remembered, ok);
  });
  return platform::TerminateReply::later;
}

void AppDelegate::finishQuit(const std::shared_ptr<platform::Task>& remembered, bool ok) {
  quitStopPending = false;
  if (ok) {
    quitting = true;
    if (!remembered->isRunning()) {
      desktop.replyToApplicationShouldTerminate(true);
      return;
    }
    // The exit handling confirms the quit when the child ends; make sure it does end.
    boundServiceExit(remembered);
    return;
  }

  // Refused, timed out or not started: the show goes on, and so does the program. What the
  // stop child wrote is not for this alert; its texts are fixed.
  relaunchAfterQuit = false;
  desktop.replyToApplicationShouldTerminate(false);
  // A request made while the refusal is still on screen may well be accepted (the session
  // went to Standby meanwhile), so it is asked again; refused once more, it is answered by
  // the alert that is open: alerts never stack.
  if (quitRefusalShown) return;
  quitRefusalShown = true;
  runAlert(stillLiveMessage, stillLiveInformative);
  quitRefusalShown = false;
}

void AppDelegate::boundServiceExit(const std::shared_ptr<platform::Task>& child) {
  // The show services accepted the stop, so ending them now loses nothing the operator
  // still relies on; a child that lingers anyway would hold the quit open for ever.
  platform::Desktop& mainQueue = desktop;
  desktop.dispatchAfter(serviceTermBound, [child, &mainQueue] {
    if (!child->isRunning()) return;
    child->signalProcessGroup(platform::Signal::terminate);
    mainQueue.dispatchAfter(serviceKillBound, [child] {
      if (child->isRunning()) child->signalProcessGroup(platform::Signal::kill);
    });
  });
}

void AppDelegate::applicationWillTerminate() {
  if (!relaunchAfterQuit) return;
  // The process ends right after this; a relaunch that cannot start is dropped silently.
  (void)relaunchCommand()->launch();
}

}  // namespace vessaro
