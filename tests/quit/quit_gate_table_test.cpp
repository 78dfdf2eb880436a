#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quit/quit_gate.h"
#include "support/app_delegate_access.h"

namespace vessaro {
namespace {

using Access = AppDelegateTestAccess;
using State = QuitGate::State;
using Event = QuitGate::Event;
using platform::TerminateReply;

// Notes every request of the gate, in order. A stop request is only noted: its answer is
// another event. The refusal alert is closed at once.
struct RecordingHost : QuitGate::Host {
  bool importWorks() override { return false; }
  void cancelImport() override { calls.push_back("cancel import"); }
  bool servicesRun() override { return true; }
  void askServicesToStop(std::function<void(bool)>) override { calls.push_back("ask services"); }
  void quitDecided() override { calls.push_back("decided"); }
  void boundServicesEnd() override { calls.push_back("bound end"); }
  void replyToQuit(bool ok) override { calls.push_back(ok ? "reply yes" : "reply no"); }
  void showQuitRefusal() override { calls.push_back("refusal alert"); }
  void relaunch() override { calls.push_back("relaunch"); }
  std::vector<std::string> calls;
};

struct Case {
  State from;
  Event event;
  State to;
  std::vector<std::string> calls;
  TerminateReply reply = TerminateReply::later;
};

// Every (state, event) pair. A pair that is not listed is ignored: the state stays, nothing is
// asked, and a quit asked then is answered later.
const std::vector<Case> listed = {
    {State::open, Event::quitAsked, State::open, {}, TerminateReply::now},
    {State::open, Event::quitAskedWhileServicesRun, State::askingServices, {"ask services"}},
    {State::open, Event::quitAskedDuringImport, State::waitingForImport, {"cancel import"}},
    {State::open, Event::willTerminate, State::terminating, {"decided"}},

    {State::waitingForImport,
     Event::quitAskedDuringImport,
     State::waitingForImport,
     {"cancel import"}},
    // The quit goes through the gate again; the services run, so they are asked.
    {State::waitingForImport, Event::importSettled, State::askingServices, {"ask services"}},
    {State::waitingForImport, Event::willTerminate, State::terminating, {"decided"}},

    {State::askingServices, Event::stopAccepted, State::accepted, {"decided", "bound end"}},
    {State::askingServices, Event::stopAcceptedAndEnded, State::accepted, {"decided", "reply yes"}},
    // The alert is closed at once here, so the gate is open again.
    {State::askingServices, Event::stopRefused, State::open, {"reply no", "refusal alert"}},
    {State::askingServices, Event::willTerminate, State::terminating, {"decided"}},

    {State::refused, Event::quitAsked, State::refused, {}, TerminateReply::now},
    {State::refused, Event::quitAskedWhileServicesRun, State::askingWhileRefused, {"ask services"}},
    {State::refused, Event::quitAskedDuringImport, State::waitingForImport, {"cancel import"}},
    {State::refused, Event::refusalClosed, State::open, {}},
    {State::refused, Event::willTerminate, State::terminating, {"decided"}},

    {State::askingWhileRefused, Event::stopAccepted, State::accepted, {"decided", "bound end"}},
    {State::askingWhileRefused,
     Event::stopAcceptedAndEnded,
     State::accepted,
     {"decided", "reply yes"}},
    // No second alert: the one that is open says so already.
    {State::askingWhileRefused, Event::stopRefused, State::refused, {"reply no"}},
    {State::askingWhileRefused, Event::refusalClosed, State::askingServices, {}},
    {State::askingWhileRefused, Event::willTerminate, State::terminating, {"decided"}},

    {State::accepted, Event::servicesEnded, State::accepted, {"reply yes"}},
    {State::accepted, Event::willTerminate, State::terminating, {}},
};

const std::vector<State> allStates = {
    State::open,       State::waitingForImport,   State::askingServices,
    State::refused,    State::askingWhileRefused, State::accepted,
    State::terminating};
const std::vector<Event> allEvents = {Event::quitAsked,
                                      Event::quitAskedWhileServicesRun,
                                      Event::quitAskedDuringImport,
                                      Event::importSettled,
                                      Event::stopAccepted,
                                      Event::stopAcceptedAndEnded,
                                      Event::stopRefused,
                                      Event::refusalClosed,
                                      Event::servicesEnded,
                                      Event::willTerminate};

std::optional<Case> listedCase(State from, Event event) {
  for (const auto& c : listed) {
    if (c.from == from && c.event == event) return c;
  }
  return std::nullopt;
}

TEST(QuitGateLifeCycle, EveryStateAndEvent) {
  for (const State from : allStates) {
    for (const Event event : allEvents) {
      SCOPED_TRACE(::testing::Message()
                   << "state " << static_cast<int>(from) << ", event " << static_cast<int>(event));
      const Case want = listedCase(from, event).value_or(Case{from, event, from, {}});
      RecordingHost host;
      QuitGate gate(host);
      Access::setState(gate, from);
      const TerminateReply reply = Access::fire(gate, event);
      EXPECT_EQ(gate.state(), want.to);
      EXPECT_EQ(host.calls, want.calls);
      EXPECT_EQ(reply, want.reply);
    }
  }
}

// A refused quit takes back the relaunch a restart asked for; an accepted one keeps it for the
// end, where it starts the new copy.
TEST(QuitGateLifeCycle, TheRelaunchGoesWithTheQuitThatGoesThrough) {
  RecordingHost host;
  QuitGate gate(host);
  gate.relaunchAfterQuit = true;
  Access::setState(gate, State::askingServices);
  Access::fire(gate, Event::stopRefused);
  EXPECT_FALSE(gate.relaunchAfterQuit);

  gate.relaunchAfterQuit = true;
  Access::setState(gate, State::askingServices);
  Access::fire(gate, Event::stopAccepted);
  Access::fire(gate, Event::servicesEnded);
  host.calls.clear();
  Access::fire(gate, Event::willTerminate);
  EXPECT_EQ(host.calls, std::vector<std::string>{"relaunch"});
  EXPECT_TRUE(gate.quitting());
}

}  // namespace
}  // namespace vessaro
