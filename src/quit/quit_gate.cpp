#include "quit/quit_gate.h"

namespace vessaro {

platform::TerminateReply QuitGate::applicationShouldTerminate() {
  if (host_.importWorks()) return take(Event::quitAskedDuringImport);
  return take(host_.ownChildRuns() ? Event::quitAskedWhileServicesRun : Event::quitAsked);
}

platform::TerminateReply QuitGate::take(Event event) {
  const bool wasDecided = quitting();
  const auto row = lifeCycle_.fire(event);
  if (!row) return later;  // not in this state: what it waits for answers the quit
  if (quitting() && !wasDecided) host_.quitDecided();
  carryOut(row->effect);
  return row->reply;
}

void QuitGate::carryOut(Effect effect) {
  switch (effect) {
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
      // The show goes on, and so does the program.
      relaunchAfterQuit_ = false;
      host_.replyToQuit(false);
      host_.showQuitRefusal();
      break;
    case Effect::noteRelaunch:
      relaunchAfterQuit_ = true;
      break;
    case Effect::relaunch:
      if (relaunchAfterQuit_) host_.relaunch();
      break;
  }
}

void QuitGate::stopAnswered(bool ok) {
  if (!ok) {
    take(Event::stopRefused);
    return;
  }
  take(host_.ownChildRuns() ? Event::stopAccepted : Event::stopAcceptedAndEnded);
}

}  // namespace vessaro
