/*
 * Gives the states, events and effects of an import run as text, one overload for each enum,
 * chosen by the argument's type. An enumerator comes back under its own spelling, as a view of a
 * string literal, so the result stays valid for the whole program and the caller frees nothing.
 * The functions share no state and can be called in any order.
 */
#include "import/import_run.h"

namespace vessaro {

// Each switch lists every enumerator and has no default, so that -Wswitch names one left out.

std::string_view name(ImportRun::State state) {
  using enum ImportRun::State;
  switch (state) {
    case idle:
      return "idle";
    case choosing:
      return "choosing";
    case confirming:
      return "confirming";
    case stoppingServices:
      return "stoppingServices";
    case waitingForDelay:
      return "waitingForDelay";
    case waitingForEnd:
      return "waitingForEnd";
    case working:
      return "working";
    case reporting:
      return "reporting";
    case closing:
      return "closing";
    case closed:
      return "closed";
  }
  // Without this return, such a value would run off the end of a non-void function, which is
  // undefined behaviour.
  return "?";  // only a cast makes another value
}

std::string_view name(ImportRun::Event event) {
  using enum ImportRun::Event;
  // The enumerators are brought in for this function's scope alone, so the case labels need no
  // prefix and can't clash with those of the other two enums.
  switch (event) {
    case chosen:
      return "chosen";
    case folderCancelled:
      return "folderCancelled";
    case folderWithoutData:
      return "folderWithoutData";
    case folderChosen:
      return "folderChosen";
    case declined:
      return "declined";
    case confirmedWhileServed:
      return "confirmedWhileServed";
    case confirmed:
      return "confirmed";
    case stopAccepted:
      return "stopAccepted";
    case stopRefused:
      return "stopRefused";
    case delayPassed:
      return "delayPassed";
    case servicesGone:
      return "servicesGone";
    case stopBoundPassed:
      return "stopBoundPassed";
    case workFinished:
      return "workFinished";
    case reportAnswered:
      return "reportAnswered";
    case quitWentOn:
      return "quitWentOn";
    case close:
      return "close";
  }
  return "?";  // only a cast makes another value
}

std::string_view name(ImportRun::Effect effect) {
  using enum ImportRun::Effect;
  // An effect of none is a value in its own right and reads "none"; "?" is kept for values outside
  // the enum.
  switch (effect) {
    case none:
      return "none";
    case choose:
      return "choose";
    case confirm:
      return "confirm";
    case alertNothingToImport:
      return "alertNothingToImport";
    case alertInProgress:
      return "alertInProgress";
    case askStop:
      return "askStop";
    case awaitDelay:
      return "awaitDelay";
    case awaitEnd:
      return "awaitEnd";
    case startWork:
      return "startWork";
    case alertPostponed:
      return "alertPostponed";
    case alertNotStopped:
      return "alertNotStopped";
    case report:
      return "report";
    case startServices:
      return "startServices";
  }
  return "?";  // only a cast makes another value
}

}  // namespace vessaro
