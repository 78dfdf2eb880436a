#include "quit/quit_gate.h"

namespace vessaro {

// Each switch lists every enumerator and has no default, so that -Wswitch names one left out.

std::string_view name(QuitGate::State state) {
  using enum QuitGate::State;
  switch (state) {
    case open:
      return "open";
    case waitingForImport:
      return "waitingForImport";
    case askingServices:
      return "askingServices";
    case refused:
      return "refused";
    case accepted:
      return "accepted";
    case terminating:
      return "terminating";
  }
  return "?";  // only a cast makes another value
}

std::string_view name(QuitGate::Event event) {
  using enum QuitGate::Event;
  switch (event) {
    case quitAsked:
      return "quitAsked";
    case quitAskedWhileServicesRun:
      return "quitAskedWhileServicesRun";
    case restartAsked:
      return "restartAsked";
    case quitAskedDuringImport:
      return "quitAskedDuringImport";
    case importSettled:
      return "importSettled";
    case stopAccepted:
      return "stopAccepted";
    case stopAcceptedAndEnded:
      return "stopAcceptedAndEnded";
    case stopRefused:
      return "stopRefused";
    case refusalAnswered:
      return "refusalAnswered";
    case servicesEnded:
      return "servicesEnded";
    case willTerminate:
      return "willTerminate";
  }
  return "?";  // only a cast makes another value
}

std::string_view name(QuitGate::Effect effect) {
  using enum QuitGate::Effect;
  switch (effect) {
    case none:
      return "none";
    case askServices:
      return "askServices";
    case cancelImport:
      return "cancelImport";
    case askAgain:
      return "askAgain";
    case boundEnd:
      return "boundEnd";
    case replyYes:
      return "replyYes";
    case refuse:
      return "refuse";
    case noteRelaunch:
      return "noteRelaunch";
    case relaunch:
      return "relaunch";
  }
  return "?";  // only a cast makes another value
}

}  // namespace vessaro
