#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quit/quit_gate.h"

namespace vessaro {
namespace {

using State = QuitGate::State;
using Event = QuitGate::Event;
using platform::TerminateReply;

// Notes every request of the gate, in order. A stop request is only noted and kept: its answer
// is another event. The refusal alert stays open until the test answers it.
struct RecordingHost : QuitGate::Host {
  bool importWorks() override { return importWorking; }
  void cancelImport() override { calls.push_back("cancel import"); }
  bool ownChildRuns() override { return childRunning; }
  void askServicesToStop(std::function<void(bool)> answer) override {
    calls.push_back("ask services");
    stopAnswers.push_back(std::move(answer));
  }
  void quitDecided() override { calls.push_back("decided"); }
  void boundServicesEnd() override { calls.push_back("bound end"); }
  void replyToQuit(bool ok) override { calls.push_back(ok ? "reply yes" : "reply no"); }
  void showQuitRefusal() override { calls.push_back("refusal alert"); }
  void relaunch() override { calls.push_back("relaunch"); }

  bool importWorking = false;
  bool childRunning = true;
  std::vector<std::string> calls;
  std::vector<std::function<void(bool)>> stopAnswers;  // pending, oldest first
};

// The gate and its host, driven only through the gate's public interface.
struct Gate {
  RecordingHost host;
  QuitGate gate{host};

  TerminateReply quitAsked(bool importWorks, bool childRuns) {
    host.importWorking = importWorks;
    host.childRunning = childRuns;
    return gate.applicationShouldTerminate();
  }
  // Answers the oldest stop request; false when none is pending.
  bool answerStop(bool ok, bool childStillRuns) {
    if (host.stopAnswers.empty()) return false;
    auto answer = std::move(host.stopAnswers.front());
    host.stopAnswers.erase(host.stopAnswers.begin());
    host.childRunning = childStillRuns;
    answer(ok);
    return true;
  }

  // Brings the gate into `state` by the events that lead there.
  void reach(State state) {
    switch (state) {
      case State::open:
        break;
      case State::waitingForImport:
        quitAsked(true, true);
        break;
      case State::askingServices:
        quitAsked(false, true);
        break;
      case State::refused:
        reach(State::askingServices);
        answerStop(false, true);
        break;
      case State::accepted:
        reach(State::askingServices);
        answerStop(true, true);
        break;
      case State::terminating:
        gate.applicationWillTerminate();
        break;
    }
    host.calls.clear();
  }

  // Gives the gate `event` as the rest of the program would. Nothing when the event cannot
  // happen now (a stop answered while none is pending); else the reply, for a quit request.
  std::optional<TerminateReply> give(Event event) {
    switch (event) {
      case Event::quitAsked:
        return quitAsked(false, false);
      case Event::quitAskedWhileServicesRun:
        return quitAsked(false, true);
      case Event::quitAskedDuringImport:
        return quitAsked(true, true);
      case Event::restartAsked:
        gate.restartAsked();
        break;
      case Event::importSettled:
        host.importWorking = false;
        // Taken only where a quit waited for the import.
        {
          const bool waited = gate.state() == State::waitingForImport;
          EXPECT_EQ(gate.importSettled(), waited);
        }
        break;
      case Event::stopAccepted:
        if (!answerStop(true, true)) return std::nullopt;
        break;
      case Event::stopAcceptedAndEnded:
        if (!answerStop(true, false)) return std::nullopt;
        break;
      case Event::stopRefused:
        if (!answerStop(false, true)) return std::nullopt;
        break;
      case Event::refusalAnswered:
        gate.refusalAnswered();
        break;
      case Event::servicesEnded:
        host.childRunning = false;
        gate.servicesEnded();
        break;
      case Event::willTerminate:
        gate.applicationWillTerminate();
        break;
    }
    return TerminateReply::later;
  }
};

struct Case {
  State from;
  Event event;
  State to;
  std::vector<std::string> calls;
  TerminateReply reply = TerminateReply::later;
};

// Every (state, event) pair that can happen. A pair that is not listed is ignored: the state
// stays, nothing is asked, and a quit asked then is answered later.
const std::vector<Case> listed = {
    {State::open, Event::quitAsked, State::open, {}, TerminateReply::now},
    {State::open, Event::quitAskedWhileServicesRun, State::askingServices, {"ask services"}},
    {State::open, Event::quitAskedDuringImport, State::waitingForImport, {"cancel import"}},
    {State::open, Event::restartAsked, State::open, {}},
    {State::open, Event::willTerminate, State::terminating, {"decided"}},

    {State::waitingForImport,
     Event::quitAskedDuringImport,
     State::waitingForImport,
     {"cancel import"}},
    {State::waitingForImport, Event::restartAsked, State::waitingForImport, {}},
    // The quit goes through the gate again; the services run, so they are asked.
    {State::waitingForImport, Event::importSettled, State::askingServices, {"ask services"}},
    {State::waitingForImport, Event::willTerminate, State::terminating, {"decided"}},

    {State::askingServices, Event::restartAsked, State::askingServices, {}},
    {State::askingServices, Event::stopAccepted, State::accepted, {"decided", "bound end"}},
    {State::askingServices, Event::stopAcceptedAndEnded, State::accepted, {"decided", "reply yes"}},
    // The alert shows and the gate returns: its close is an event of its own.
    {State::askingServices, Event::stopRefused, State::refused, {"reply no", "refusal alert"}},
    {State::askingServices, Event::willTerminate, State::terminating, {"decided"}},

    {State::refused, Event::quitAsked, State::refused, {}, TerminateReply::now},
    // Asked again while the alert is open; their answer is the alert's business (see below).
    {State::refused, Event::quitAskedWhileServicesRun, State::askingServices, {"ask services"}},
    {State::refused, Event::quitAskedDuringImport, State::waitingForImport, {"cancel import"}},
    {State::refused, Event::restartAsked, State::refused, {}},
    {State::refused, Event::refusalAnswered, State::open, {}},
    {State::refused, Event::willTerminate, State::terminating, {"decided"}},

    {State::accepted, Event::restartAsked, State::accepted, {}},
    {State::accepted, Event::servicesEnded, State::accepted, {"reply yes"}},
    {State::accepted, Event::willTerminate, State::terminating, {}},
};

const std::vector<State> allStates = {State::open,           State::waitingForImport,
                                      State::askingServices, State::refused,
                                      State::accepted,       State::terminating};
const std::vector<Event> allEvents = {Event::quitAsked,
                                      Event::quitAskedWhileServicesRun,
                                      Event::quitAskedDuringImport,
                                      Event::restartAsked,
                                      Event::importSettled,
                                      Event::stopAccepted,
                                      Event::stopAcceptedAndEnded,
                                      Event::stopRefused,
                                      Event::refusalAnswered,
                                      Event::servicesEnded,
                                      Event::willTerminate};

std::optional<Case> listedCase(State from, Event event) {
  for (const auto& c : listed) {
    if (c.from == from && c.event == event) return c;
  }
  return std::nullopt;
}

TEST(QuitGateLifeCycle, EveryStateAndEvent) {
  int given = 0;
  for (const State from : allStates) {
    for (const Event event : allEvents) {
      SCOPED_TRACE(::testing::Message() << "in " << name(from) << ", " << name(event));
      Gate g;
      g.reach(from);
      ASSERT_EQ(g.gate.state(), from);
      const auto reply = g.give(event);
      if (!reply) {
        EXPECT_FALSE(listedCase(from, event)) << "listed, but cannot happen";
        continue;
      }
      ++given;
      const Case want = listedCase(from, event).value_or(Case{from, event, from, {}});
      EXPECT_EQ(g.gate.state(), want.to);
      EXPECT_EQ(g.host.calls, want.calls);
      EXPECT_EQ(*reply, want.reply);
    }
  }
  // Every listed row was given.
  EXPECT_GE(given, static_cast<int>(listed.size()));
}

// The answers that come back as events (the refusal alert's close, the services' answer to a
// stop request), each after what may have happened while they were outstanding.
TEST(QuitGateLifeCycle, AnswersComeBackAsEvents) {
  const struct {
    const char* what;
    std::function<void(Gate&)> before;  // from a fresh gate
    std::function<void(Gate&)> answer;
    State to;
    std::vector<std::string> calls;  // asked of the host by the answer and what follows it
  } cases[] = {
      {"the refusal answered opens the gate, and the next quit asks anew",
       [](Gate& g) { g.reach(State::refused); },
       [](Gate& g) {
         g.gate.refusalAnswered();
         g.quitAsked(false, true);
       },
       State::askingServices,
       {"ask services"}},
      {"the refusal answered while a later quit asks the services changes nothing",
       [](Gate& g) {
         g.reach(State::refused);
         g.quitAsked(false, true);
         g.host.calls.clear();
       },
       [](Gate& g) { g.gate.refusalAnswered(); },
       State::askingServices,
       {}},
      {"... and their refusal then asks for the alert again (the host shows it, as it is closed)",
       [](Gate& g) {
         g.reach(State::refused);
         g.quitAsked(false, true);
         g.gate.refusalAnswered();
         g.host.calls.clear();
       },
       [](Gate& g) { g.answerStop(false, true); },
       State::refused,
       {"reply no", "refusal alert"}},
      {"a second refusal while the alert is open asks for it too (the host shows none)",
       [](Gate& g) {
         g.reach(State::refused);
         g.quitAsked(false, true);
         g.host.calls.clear();
       },
       [](Gate& g) {
         g.answerStop(false, true);
         g.gate.refusalAnswered();
       },
       State::open,
       {"reply no", "refusal alert"}},
      {"the refusal answered once the later quit was accepted changes nothing",
       [](Gate& g) {
         g.reach(State::refused);
         g.quitAsked(false, true);
         g.answerStop(true, true);
         g.host.calls.clear();
       },
       [](Gate& g) {
         g.gate.refusalAnswered();
         g.gate.servicesEnded();
       },
       State::accepted,
       {"reply yes"}},
      {"a stop refused after the program began to end refuses nothing",
       [](Gate& g) {
         g.reach(State::askingServices);
         g.gate.applicationWillTerminate();
         g.host.calls.clear();
       },
       [](Gate& g) { g.answerStop(false, true); },
       State::terminating,
       {}},
      {"a quit asked for an import while the services are asked waits for their answer",
       [](Gate& g) {
         g.reach(State::askingServices);
         g.quitAsked(true, true);  // not listed there: ignored
         g.host.calls.clear();
       },
       [](Gate& g) { g.answerStop(true, false); },
       State::accepted,
       {"decided", "reply yes"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Gate g;
    c.before(g);
    c.answer(g);
    EXPECT_EQ(g.gate.state(), c.to);
    EXPECT_EQ(g.host.calls, c.calls);
  }
}

// A refused quit takes back the relaunch a restart asked for; an accepted one keeps it for the
// end, where it starts the new copy. A restart asked while the refusal is open counts.
TEST(QuitGateLifeCycle, TheRelaunchGoesWithTheQuitThatGoesThrough) {
  {
    Gate g;
    g.gate.restartAsked();
    EXPECT_TRUE(g.gate.relaunchAfterQuit());
    g.quitAsked(false, true);
    g.answerStop(false, true);
    EXPECT_FALSE(g.gate.relaunchAfterQuit());
    g.gate.refusalAnswered();
    g.gate.applicationWillTerminate();
    EXPECT_EQ(g.host.calls,
              (std::vector<std::string>{"ask services", "reply no", "refusal alert", "decided"}));
  }
  {
    Gate g;
    g.quitAsked(false, true);
    g.answerStop(false, true);
    g.gate.restartAsked();
    g.gate.refusalAnswered();
    g.quitAsked(false, true);
    g.answerStop(true, true);
    g.gate.servicesEnded();
    g.host.calls.clear();
    g.gate.applicationWillTerminate();
    EXPECT_EQ(g.host.calls, std::vector<std::string>{"relaunch"});
    EXPECT_TRUE(g.gate.quitting());
  }
}

// A stop child that cannot start answers inside the request: the refusal comes before the
// gate has answered, and the gate is open again once the alert is closed.
TEST(QuitGateLifeCycle, AStopAnsweredInsideTheRequestRefusesAtOnce) {
  struct AnsweringAtOnce : RecordingHost {
    void askServicesToStop(std::function<void(bool)> answer) override {
      calls.push_back("ask services");
      answer(false);
    }
  } host;
  QuitGate gate(host);
  EXPECT_EQ(gate.applicationShouldTerminate(), TerminateReply::later);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"ask services", "reply no", "refusal alert"}));
  EXPECT_EQ(gate.state(), State::refused);
  gate.refusalAnswered();
  EXPECT_EQ(gate.state(), State::open);
}

}  // namespace
}  // namespace vessaro
