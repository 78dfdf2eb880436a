#pragma once

#include <functional>
#include <iterator>
#include <optional>
#include <string_view>

#include "base/enum_names.h"
#include "base/life_cycle.h"
#include "platform/application_delegate.h"

namespace vessaro {

// Whether the program may end, asked each time a quit is requested: never in the middle of an
// import, and while the show services run, only when they accept a stop request (they refuse
// while a session is live). Also the relaunch after a quit that a restart asked for.
class QuitGate {
 public:
  // The quit's life cycle. `refused`: the refusal alert is open (it does not block: the main
  // queue runs on behind it, and other quit requests come in). `accepted`: the services took
  // the stop request and their end finishes the quit. Once accepted or terminating, nothing new
  // starts.
  enum class State {
    open,
    waitingForImport,
    askingServices,
    refused,
    accepted,
    terminating,
  };
  enum class Event {
    quitAsked,                  // no import works, and no child of ours runs
    quitAskedWhileServicesRun,  // no import works, our child runs
    restartAsked,               // the quit that goes through starts a new copy
    quitAskedDuringImport,      // an import works on the files
    importSettled,              // that import has reached a safe point
    stopAccepted,               // the services took the stop request and still run
    stopAcceptedAndEnded,       // ... and are already gone
    stopRefused,                // refused, timed out, or the stop child did not start
    refusalAnswered,            // the person closed the refusal alert
    servicesEnded,              // our child's end was handled
    willTerminate,              // the program ends now
  };
  enum class Effect {
    none,
    askServices,   // a stop request for the quit
    cancelImport,  // the import stops at once while it copies, or finishes its swap
    askAgain,      // the quit that waited goes through the gate again
    boundEnd,      // the accepted services get a bounded time to end
    replyYes,      // the quit goes ahead
    refuse,        // the quit does not; the refusal alert shows, unless it is still open
    noteRelaunch,  // remember the restart for the quit that goes through
    relaunch,      // a new copy starts once this one has ended, if a restart asked for it
  };
  struct Transition {
    State from;
    Event event;
    State to;
    platform::TerminateReply reply;  // for the three ways a quit is asked
    Effect effect;
  };

  static constexpr auto now = platform::TerminateReply::now;
  static constexpr auto later = platform::TerminateReply::later;
  // Every transition allowed; an event that a state does not list is ignored (a quit asked
  // then is answered later, by what the state waits for).
  static constexpr Transition transitions[] = {
      {State::open, Event::quitAsked, State::open, now, Effect::none},
      {State::open, Event::quitAskedWhileServicesRun, State::askingServices, later,
       Effect::askServices},
      {State::open, Event::quitAskedDuringImport, State::waitingForImport, later,
       Effect::cancelImport},
      {State::open, Event::restartAsked, State::open, later, Effect::noteRelaunch},
      {State::open, Event::willTerminate, State::terminating, later, Effect::relaunch},

      {State::waitingForImport, Event::quitAskedDuringImport, State::waitingForImport, later,
       Effect::cancelImport},
      {State::waitingForImport, Event::importSettled, State::open, later, Effect::askAgain},
      {State::waitingForImport, Event::restartAsked, State::waitingForImport, later,
       Effect::noteRelaunch},
      {State::waitingForImport, Event::willTerminate, State::terminating, later, Effect::relaunch},

      {State::askingServices, Event::stopAccepted, State::accepted, later, Effect::boundEnd},
      {State::askingServices, Event::stopAcceptedAndEnded, State::accepted, later,
       Effect::replyYes},
      {State::askingServices, Event::stopRefused, State::refused, later, Effect::refuse},
      {State::askingServices, Event::restartAsked, State::askingServices, later,
       Effect::noteRelaunch},
      {State::askingServices, Event::willTerminate, State::terminating, later, Effect::relaunch},

      // A request made while the refusal is still on screen may well be accepted (the session
      // went to Standby meanwhile), so the services are asked again. The alert's answer that
      // comes meanwhile changes nothing: a second refusal is told by the alert that is open.
      {State::refused, Event::quitAsked, State::refused, now, Effect::none},
      {State::refused, Event::quitAskedWhileServicesRun, State::askingServices, later,
       Effect::askServices},
      {State::refused, Event::quitAskedDuringImport, State::waitingForImport, later,
       Effect::cancelImport},
      {State::refused, Event::refusalAnswered, State::open, later, Effect::none},
      {State::refused, Event::restartAsked, State::refused, later, Effect::noteRelaunch},
      {State::refused, Event::willTerminate, State::terminating, later, Effect::relaunch},

      {State::accepted, Event::servicesEnded, State::accepted, later, Effect::replyYes},
      {State::accepted, Event::restartAsked, State::accepted, later, Effect::noteRelaunch},
      {State::accepted, Event::willTerminate, State::terminating, later, Effect::relaunch},
  };
  static std::optional<Transition> transition(State from, Event event) {
    return transitionIn(transitions, from, event);
  }

  // What the gate asks of the rest of the program, on the main thread.
  class Host {
   public:
    virtual bool importWorks() = 0;
    virtual void cancelImport() = 0;
    // A show-services child of ours runs. Another copy's services are not ours to stop: a quit
    // does not wait for them.
    virtual bool ownChildRuns() = 0;
    // Asks the services to stop; `answer` comes once, on the main thread (at once, inside this
    // call, when the stop child cannot start).
    virtual void askServicesToStop(std::function<void(bool ok)> answer) = 0;
    // The quit is decided (accepted or terminating): nothing new may start.
    virtual void quitDecided() = 0;
    virtual void boundServicesEnd() = 0;
    virtual void replyToQuit(bool ok) = 0;
    // Shows the refusal alert and returns at once; its close comes back as refusalAnswered().
    // While a refusal alert of the gate is still open, shows nothing: that alert says so
    // already, and alerts never stack.
    virtual void showQuitRefusal() = 0;
    virtual void relaunch() = 0;

   protected:
    ~Host() = default;
  };

  explicit QuitGate(Host& host) : host_(host) {}

  State state() const { return lifeCycle_.state(); }
  // Accepted or terminating: the program is on its way out.
  bool quitting() const { return state() == State::accepted || state() == State::terminating; }

  platform::TerminateReply applicationShouldTerminate();
  // The import has reached a safe point. True when a quit waited for it and goes on from here.
  bool importSettled() {
    if (!lifeCycle_.allows(Event::importSettled)) return false;
    take(Event::importSettled);
    return true;
  }
  void servicesEnded() { take(Event::servicesEnded); }
  void applicationWillTerminate() { take(Event::willTerminate); }
  void refusalAnswered() { take(Event::refusalAnswered); }
  // A restart asked for: the next quit that goes through starts a new copy. A refused quit
  // takes it back.
  void restartAsked() { take(Event::restartAsked); }
  bool relaunchAfterQuit() const { return relaunchAfterQuit_; }

 private:
  // Moves to the next state and carries out the row's effect; an event this state does not
  // list is ignored here, and only here, and a quit asked then is answered later.
  platform::TerminateReply take(Event event);
  void carryOut(Effect effect);
  void stopAnswered(bool ok);

  Host& host_;
  LifeCycle<Transition, std::size(transitions)> lifeCycle_{transitions, State::open};
  bool relaunchAfterQuit_ = false;
};

// The life cycle's enumerators by their own names, for logs and test failures
// (quit/quit_gate_names.cpp). The stream operators write the same names; being declared
// with the enums, they are seen wherever the enums are printed, so that a test failure
// names them in every test program.
std::string_view name(QuitGate::State state);
std::string_view name(QuitGate::Event event);
std::string_view name(QuitGate::Effect effect);

}  // namespace vessaro
