#include "quit/quit_gate.h"

namespace vessaro {

platform::TerminateReply QuitGate::applicationShouldTerminate() {
  if (host_.importWorks()) return fire(Event::quitAskedDuringImport);
  return fire(host_.childRuns() ? Event::quitAskedWhileServicesRun : Event::quitAsked);
}

platform::TerminateReply QuitGate::fire(Event event) {
  const auto row = transition(state_, event);
  if (!row) return later;  // not in this state: what it waits for answers the quit
  const bool wasDecided = quitting();
  state_ = row->to;
  if (quitting() && !wasDecided) host_.quitDecided();

  switch (row->effect) {
    case Effect::none:
      break;
    case Effect::askServices:
      // Each ask starts its own stop request; the answer may come at once, inside this call.
      host_.askServicesToStop([this](bool ok) { stopAnswered(ok); });
      break;
    case Effect::cancelImport:
      host_.cancelImport();
      break;
    case Effect::askAgain:
      if (applicationShouldTerminate() == now) host_.replyToQuit(true);
      break;
    case Effect::boundEnd:
      host_.boundServicesEnd();
      break;
    case Effect::replyYes:
      host_.replyToQuit(true);
      break;
    case Effect::refuse:
    case Effect::refuseQuietly:
      // The show goes on, and so does the program.
      relaunchAfterQuit_ = false;
      host_.replyToQuit(false);
      if (row->effect == Effect::refuse) host_.showQuitRefusal();
      break;
    case Effect::noteRelaunch:
      relaunchAfterQuit_ = true;
      break;
    case Effect::relaunch:
      if (relaunchAfterQuit_) host_.relaunch();
      break;
  }
  return row->reply;
}

void QuitGate::stopAnswered(bool ok) {
  if (!ok) {
    fire(Event::stopRefused);
    return;
  }
  fire(host_.childRuns() ? Event::stopAccepted : Event::stopAcceptedAndEnded);
}

}  // namespace vessaro
