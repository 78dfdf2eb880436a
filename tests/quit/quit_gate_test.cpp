#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "quit/quit_gate.h"
#include "support/fake_desktop.h"

namespace vessaro {
namespace {

using State = QuitGate::State;

constexpr const char* refusal = "Vessaro is still live";

// How the services answer a stop request.
enum class StopAnswer {
  accept,          // later, from the main queue; they still run
  acceptAndEnded,  // later; they are already gone
  refuse,          // later
  refuseAtOnce,    // inside the request: the stop child did not start
  never,           // the request stays open
};

// The quit gate on its own, on the fake desktop, whose termination sequence asks it: the
// fixture is the desktop's application delegate and the gate's host. It notes what the gate
// asks, answers stop requests from a script, and shows the refusal alert on the desktop, only
// when none of its own is open (the rule every host keeps), answering it as an event.
class QuitGateRig : public platform::ApplicationDelegate, public QuitGate::Host {
 public:
  QuitGateRig() { desktop.setDelegate(this); }
  ~QuitGateRig() override { desktop.setDelegate(nullptr); }

  // --- platform::ApplicationDelegate ---
  void applicationDidFinishLaunching() override {}
  bool applicationShouldHandleReopen(bool) override { return false; }
  platform::TerminateReply applicationShouldTerminate() override {
    return gate.applicationShouldTerminate();
  }
  void applicationWillTerminate() override { gate.applicationWillTerminate(); }

  // --- QuitGate::Host ---
  bool importWorks() override { return importWorking; }
  void cancelImport() override { asked.push_back("cancel import"); }
  bool ownChildRuns() override { return childRunning; }
  void askServicesToStop(std::function<void(bool ok)> answer) override {
    asked.push_back("ask services");
    const StopAnswer how = stopAnswers.empty() ? StopAnswer::never : stopAnswers.front();
    if (!stopAnswers.empty()) stopAnswers.pop_front();
    switch (how) {
      case StopAnswer::accept:
      case StopAnswer::acceptAndEnded:
      case StopAnswer::refuse:
        desktop.dispatchAsync([this, how, answer = std::move(answer)] {
          if (how == StopAnswer::acceptAndEnded) childRunning = false;
          answer(how != StopAnswer::refuse);
        });
        break;
      case StopAnswer::refuseAtOnce:
        answer(false);
        break;
      case StopAnswer::never:
        break;
    }
  }
  void quitDecided() override { asked.push_back("decided"); }
  void boundServicesEnd() override { asked.push_back("bound end"); }
  void replyToQuit(bool ok) override { desktop.replyToApplicationShouldTerminate(ok); }
  void showQuitRefusal() override {
    if (refusalOpen) return;
    refusalOpen = true;
    desktop.showAlert({refusal, "", {}}, true, [this](int) {
      refusalOpen = false;
      gate.refusalAnswered();
    });
  }
  void relaunch() override { asked.push_back("relaunch"); }

  // The services' end, as the exit handling tells it.
  void servicesEnd() {
    childRunning = false;
    gate.servicesEnded();
  }
  int count(const std::string& event) const {
    return static_cast<int>(std::count(desktop.events.begin(), desktop.events.end(), event));
  }
  int asks() const {
    return static_cast<int>(std::count(asked.begin(), asked.end(), "ask services"));
  }

  testing::FakeDesktop desktop;
  bool importWorking = false;
  bool childRunning = true;
  std::deque<StopAnswer> stopAnswers;
  bool refusalOpen = false;
  std::vector<std::string> asked;
  QuitGate gate{*this};
};

class QuitGatePart : public ::testing::Test, public QuitGateRig {};

TEST_F(QuitGatePart, WithoutAChildOfOursTheQuitGoesAheadAtOnce) {
  childRunning = false;
  desktop.terminate();
  EXPECT_TRUE(desktop.ended);
  EXPECT_EQ(desktop.events, (std::vector<std::string>{"terminate", "ended"}));
  EXPECT_EQ(asked, std::vector<std::string>{"decided"});
  EXPECT_TRUE(gate.quitting());
}

TEST_F(QuitGatePart, AnAcceptedStopEndsTheProgramOnceTheServicesHaveEnded) {
  const struct {
    const char* what;
    StopAnswer answer;
    bool endsWithTheAnswer;
  } cases[] = {
      {"accepted, still running", StopAnswer::accept, false},
      {"accepted and already gone", StopAnswer::acceptAndEnded, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QuitGateRig part;
    part.stopAnswers = {c.answer};
    part.desktop.terminate();
    EXPECT_FALSE(part.desktop.ended);
    part.desktop.drainMainQueue();
    EXPECT_TRUE(part.gate.quitting());
    EXPECT_EQ(part.desktop.ended, c.endsWithTheAnswer);
    if (!c.endsWithTheAnswer) {
      EXPECT_EQ(part.asked, (std::vector<std::string>{"ask services", "decided", "bound end"}));
      part.servicesEnd();
    }
    EXPECT_TRUE(part.desktop.ended);
    EXPECT_EQ(part.count("ended"), 1);
    EXPECT_EQ(part.count("reply:false"), 0);
    EXPECT_TRUE(part.desktop.alerts.empty());
  }
}

TEST_F(QuitGatePart, ARefusedStopCancelsTheQuitAndTakesBackTheRelaunch) {
  for (const StopAnswer answer : {StopAnswer::refuse, StopAnswer::refuseAtOnce}) {
    SCOPED_TRACE(answer == StopAnswer::refuse ? "refused" : "the stop child did not start");
    QuitGateRig part;
    part.gate.restartAsked();
    part.stopAnswers = {answer};
    part.desktop.terminate();
    // Refused inside the request, the gate has answered before it returns.
    EXPECT_EQ(part.count("reply:false"), answer == StopAnswer::refuseAtOnce ? 1 : 0);
    part.desktop.drainMainQueue();
    EXPECT_EQ(part.desktop.events, (std::vector<std::string>{"terminate", "reply:false", "activate",
                                                             std::string("alert:") + refusal}));
    EXPECT_FALSE(part.desktop.ended);
    EXPECT_FALSE(part.gate.relaunchAfterQuit());
    EXPECT_EQ(part.gate.state(), State::open);

    // The next quit goes through, and starts no new copy.
    part.stopAnswers = {StopAnswer::acceptAndEnded};
    part.desktop.terminate();
    ASSERT_TRUE(part.desktop.runUntil([&] { return part.desktop.ended; }));
    EXPECT_EQ(std::count(part.asked.begin(), part.asked.end(), "relaunch"), 0);
    EXPECT_EQ(part.desktop.alerts.size(), 1u);
  }
}

TEST_F(QuitGatePart, QuitsWhileTheRefusalIsOpenAskAgainAndAlertsNeverStack) {
  // Requests from the menu, signals or the session manager all come as terminate(). The first
  // is refused; while its alert is open, another asks the services again, and their second
  // refusal shows no second alert.
  stopAnswers = {StopAnswer::refuse, StopAnswer::refuse};
  desktop.duringAlert = [&](const platform::Alert&) {
    desktop.terminate();
    desktop.terminate();  // part of the request that waits
    desktop.drainMainQueue();
  };
  desktop.terminate();
  desktop.terminate();  // part of the first request
  desktop.drainMainQueue();
  EXPECT_EQ(asks(), 2);
  EXPECT_EQ(count("reply:false"), 2);
  EXPECT_EQ(desktop.alerts.size(), 1u);
  EXPECT_FALSE(desktop.ended);
  EXPECT_EQ(gate.state(), State::open);

  // Once accepted, further requests start nothing, and the program ends once.
  desktop.duringAlert = nullptr;
  stopAnswers = {StopAnswer::accept};
  desktop.terminate();
  desktop.drainMainQueue();
  ASSERT_TRUE(gate.quitting());
  desktop.terminate();
  desktop.terminate();
  servicesEnd();
  desktop.terminate();
  EXPECT_EQ(count("ended"), 1);
  EXPECT_EQ(asks(), 3);
  EXPECT_EQ(desktop.alerts.size(), 1u);
}

TEST_F(QuitGatePart, AQuitWhileTheRefusalIsOpenGoesAheadOnceTheSessionIsOnStandby) {
  stopAnswers = {StopAnswer::refuse, StopAnswer::acceptAndEnded};
  desktop.duringAlert = [&](const platform::Alert&) {
    desktop.terminate();
    desktop.drainMainQueue();
  };
  desktop.terminate();
  desktop.drainMainQueue();
  EXPECT_TRUE(desktop.ended);
  EXPECT_EQ(desktop.alerts.size(), 1u);
  EXPECT_EQ(count("ended"), 1);
  // The refusal's answer, after the end, changes nothing.
  EXPECT_EQ(gate.state(), State::terminating);
}

TEST_F(QuitGatePart, AQuitDuringAnImportWaitsForItsSafePoint) {
  importWorking = true;
  stopAnswers = {StopAnswer::acceptAndEnded};
  desktop.terminate();
  desktop.terminate();
  EXPECT_EQ(asked, (std::vector<std::string>{"cancel import"}));
  EXPECT_FALSE(desktop.ended);

  importWorking = false;
  EXPECT_TRUE(gate.importSettled());
  desktop.drainMainQueue();
  EXPECT_TRUE(desktop.ended);
  EXPECT_EQ(asked, (std::vector<std::string>{"cancel import", "ask services", "decided"}));
  // Settled again, with no quit waiting: nothing goes on from here.
  EXPECT_FALSE(gate.importSettled());
}

TEST_F(QuitGatePart, AStopThatIsNeverAnsweredHoldsTheQuitAndStartsNothingElse) {
  desktop.terminate();
  desktop.terminate();
  desktop.drainMainQueue();
  EXPECT_EQ(asked, std::vector<std::string>{"ask services"});
  EXPECT_EQ(gate.state(), State::askingServices);
  EXPECT_FALSE(desktop.ended);
  EXPECT_TRUE(desktop.alerts.empty());
}

}  // namespace
}  // namespace vessaro
