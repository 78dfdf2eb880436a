#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "supervision/show_services.h"
#include "support/child_processes.h"
#include "support/controller_fixture.h"
#include "support/process_stats.h"

namespace vessaro {
namespace {

using testing::FakeDesktop;
using namespace std::chrono_literals;

constexpr const char* stillLive = "Vessaro is still live";
constexpr const char* stillLiveInformative =
    "Put every live session on Standby and wait for pending slide commands, then quit again. "
    "The show keeps running.";

// Show services steered by files in a folder. Serving: write the pid, say the ready marker,
// run until "end" appears (noting each SIGTERM in "terms" when "note-term" exists, which
// then does not end them). "stop" answers as "stop-mode" says:
//   accept            status 0, the serving copy goes on until told to end
//   accept-and-end    status 0, and the serving copy ends
//   accept-after-end  the serving copy ends and is gone before the status 0
//   refuse            status 1 with a reason on both streams
//   refuse-on-go      status 1 once "go" appears
//   hang              never answers
std::string showServices(const std::filesystem::path& flags) {
  return "flags='" + flags.string() + "'\n" + R"sh(
if [ "$1" = stop ]; then
  echo run >> "$flags/stop-runs"
  case "$(cat "$flags/stop-mode" 2>/dev/null)" in
    accept-and-end) touch "$flags/end"; echo 'Stopping'; exit 0 ;;
    accept-after-end)
      touch "$flags/end"
      while kill -0 "$(cat "$flags/service-pid")" 2>/dev/null; do sleep 0.02; done
      exit 0 ;;
    refuse) echo 'Main Hall is live'; echo 'Close the session first' >&2; exit 1 ;;
    refuse-on-go)
      while [ ! -e "$flags/go" ]; do sleep 0.02; done
      echo 'Main Hall is live'; exit 1 ;;
    hang) exec sleep 1000 ;;
    *) echo 'Stopping'; exit 0 ;;
  esac
fi
echo $$ > "$flags/service-pid.tmp" && mv "$flags/service-pid.tmp" "$flags/service-pid"
if [ -e "$flags/note-term" ]; then trap 'echo term >> "$flags/terms"' TERM; fi
echo 'Vessaro is running'
while [ ! -e "$flags/end" ]; do sleep 0.02; done
exit 0
)sh";
}

// The quit gate in the program: the real show services answer its stop request, the exit
// handling ends the quit, and the person sees the refusal alert.
class QuitCompositionTest : public testing::ControllerFixture {
 protected:
  QuitCompositionTest() {
    std::filesystem::create_directories(flags);
    install.setLaunchScript(showServices(flags));
  }
  void TearDown() override {
    // Nothing may outlive the desktop: end the serving copy and let every child go.
    testing::writeFile(flags / "end", "");
    ControllerFixture::TearDown();
  }

  void startServing() {
    app().startFromMenu();
    ASSERT_TRUE(app().servicesPart().holdsChild());
    ASSERT_TRUE(desktop.runUntil([&] { return servicesState() == ShowServices::State::running; }));
  }
  ShowServices::State servicesState() { return app().servicesPart().state(); }
  bool quitting() { return app().quitPart().quitting(); }
  void setStopMode(const std::string& mode) { testing::writeFile(flags / "stop-mode", mode); }
  int stopRuns() const { return static_cast<int>(testing::lineCount(flags / "stop-runs")); }
  int count(const std::string& event) const {
    return static_cast<int>(std::count(desktop.events.begin(), desktop.events.end(), event));
  }
  bool serviceRuns() { return app().servicesPart().ownChildRuns(); }
  void expectStillLiveAlert() {
    ASSERT_EQ(desktop.alerts.size(), 1u);
    EXPECT_EQ(desktop.alerts[0].alert.messageText, stillLive);
    EXPECT_EQ(desktop.alerts[0].alert.informativeText, stillLiveInformative);
    EXPECT_TRUE(desktop.alerts[0].alert.buttons.empty());
    EXPECT_TRUE(desktop.alerts[0].broughtToFront);
  }

  const std::filesystem::path flags = install.root() / "flags";
};

TEST_F(QuitCompositionTest, WithNoShowServicesChildTheQuitGoesAheadAtOnce) {
  desktop.terminate();
  EXPECT_TRUE(desktop.ended);
  EXPECT_EQ(desktop.events, (std::vector<std::string>{"terminate", "ended"}));
  EXPECT_EQ(stopRuns(), 0);
  EXPECT_TRUE(testing::childProcesses().empty());
}

TEST_F(QuitCompositionTest, AChildThatHasAlreadyEndedLetsTheQuitGoAheadAtOnce) {
  testing::writeFile(flags / "end", "");
  app().startFromMenu();
  // Ended, but its exit not handled yet: the controller still holds it.
  ASSERT_TRUE(testing::waitFor([&] { return !serviceRuns(); }));
  ASSERT_TRUE(app().servicesPart().holdsChild());

  desktop.terminate();
  EXPECT_TRUE(desktop.ended);
  EXPECT_EQ(desktop.events, (std::vector<std::string>{"terminate", "ended"}));
  EXPECT_EQ(stopRuns(), 0);
}

TEST_F(QuitCompositionTest, AnAcceptedStopWaitsForTheShowServicesToEnd) {
  startServing();
  setStopMode("accept");
  desktop.terminate();
  EXPECT_FALSE(desktop.ended);
  ASSERT_TRUE(desktop.runUntil([&] { return quitting(); }));
  desktop.runFor(100ms);
  EXPECT_FALSE(desktop.ended);
  EXPECT_TRUE(serviceRuns());

  testing::writeFile(flags / "end", "");
  ASSERT_TRUE(desktop.runUntil([&] { return desktop.ended; }));
  EXPECT_EQ(count("ended"), 1);
  EXPECT_EQ(count("reply:false"), 0);
  EXPECT_TRUE(desktop.alerts.empty());
  EXPECT_EQ(stopRuns(), 1);
}

TEST_F(QuitCompositionTest, AnAcceptedStopAfterTheChildHasEndedConfirmsAtOnce) {
  startServing();
  setStopMode("accept-after-end");
  desktop.terminate();
  ASSERT_TRUE(desktop.runUntil([&] { return desktop.ended; }));
  desktop.runFor(50ms);
  EXPECT_EQ(count("ended"), 1);
  EXPECT_EQ(count("reply:false"), 0);
  EXPECT_TRUE(desktop.alerts.empty());
}

struct RefusalCase {
  const char* name;
  const char* stopMode;
  std::chrono::milliseconds wait;  // virtual time until the answer
};

TEST_F(QuitCompositionTest, ARefusedOrUnansweredStopCancelsTheQuitAndTheShowGoesOn) {
  startServing();
  const std::vector<RefusalCase> cases = {
      {"refused", "refuse", 0ms},
      {"no answer within the bound", "hang", stopRequestBound},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    desktop.alerts.clear();
    desktop.events.clear();
    setStopMode(c.stopMode);

    desktop.terminate();
    desktop.advance(c.wait);
    ASSERT_TRUE(desktop.runUntil([&] { return !desktop.alerts.empty(); }));
    expectStillLiveAlert();
    EXPECT_EQ(desktop.events, (std::vector<std::string>{"terminate", "reply:false", "activate",
                                                        std::string("alert:") + stillLive}));
    EXPECT_FALSE(quitting());
    desktop.runFor(100ms);
    EXPECT_FALSE(desktop.ended);
    EXPECT_TRUE(serviceRuns());
    EXPECT_EQ(servicesState(), ShowServices::State::running);
  }

  // A later quit goes through.
  setStopMode("accept-and-end");
  desktop.terminate();
  ASSERT_TRUE(desktop.runUntil([&] { return desktop.ended; }));
  EXPECT_EQ(desktop.alerts.size(), 1u);
  EXPECT_TRUE(testing::waitFor([&] { return testing::childProcesses().empty(); }));
}

TEST_F(QuitCompositionTest, QuitRequestsWhileOneIsDecidedAreAnsweredByItAndAlertsNeverStack) {
  startServing();
  setStopMode("refuse-on-go");
  // Requests from the menu, signals or the session manager all come as terminate(). While
  // the refusal is on screen, a request asks the show services again; their answer comes
  // while the alert is still open (its modal loop runs the main queue).
  desktop.duringAlert = [&](const platform::Alert&) {
    desktop.terminate();
    desktop.terminate();
    ASSERT_TRUE(desktop.runUntil([&] { return count("reply:false") == 2; }));
  };
  desktop.terminate();
  ASSERT_TRUE(testing::waitFor([&] { return stopRuns() == 1; }));
  desktop.terminate();
  desktop.runFor(100ms);
  desktop.terminate();
  EXPECT_EQ(stopRuns(), 1);
  testing::writeFile(flags / "go", "");
  ASSERT_TRUE(desktop.runUntil([&] { return !desktop.alerts.empty(); }));
  desktop.runFor(300ms);
  EXPECT_EQ(stopRuns(), 2);
  expectStillLiveAlert();
  EXPECT_EQ(count("reply:false"), 2);
  EXPECT_FALSE(desktop.ended);
  EXPECT_TRUE(serviceRuns());

  // After it was accepted, further requests start nothing and the program ends once.
  desktop.duringAlert = nullptr;
  setStopMode("accept");
  desktop.terminate();
  ASSERT_TRUE(desktop.runUntil([&] { return quitting(); }));
  desktop.terminate();
  desktop.terminate();
  desktop.runFor(100ms);
  EXPECT_EQ(stopRuns(), 3);
  testing::writeFile(flags / "end", "");
  ASSERT_TRUE(desktop.runUntil([&] { return desktop.ended; }));
  desktop.terminate();
  EXPECT_EQ(count("ended"), 1);
  EXPECT_EQ(stopRuns(), 3);
  EXPECT_EQ(desktop.alerts.size(), 1u);
}

TEST_F(QuitCompositionTest, AQuitWhileTheRefusalIsOnScreenGoesAheadOnceTheSessionIsOnStandby) {
  startServing();
  setStopMode("refuse");
  desktop.duringAlert = [&](const platform::Alert&) {
    setStopMode("accept-and-end");
    desktop.terminate();
    ASSERT_TRUE(desktop.runUntil([&] { return desktop.ended; }));
  };
  desktop.terminate();
  ASSERT_TRUE(desktop.runUntil([&] { return desktop.ended; }));
  EXPECT_EQ(desktop.alerts.size(), 1u);
  EXPECT_EQ(count("ended"), 1);
}

TEST_F(QuitCompositionTest, AStopChildThatCannotStartCancelsTheQuitAndTheProgramGoesOn) {
  startServing();
  const auto runtime = install.paths().nodeBinary;
  std::filesystem::permissions(runtime,
                               std::filesystem::perms::owner_exec |
                                   std::filesystem::perms::group_exec |
                                   std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::remove);

  // The cancel comes inside the gate, before it answers; the alert shows from the main queue.
  desktop.terminate();
  EXPECT_EQ(count("reply:false"), 1);
  desktop.drainMainQueue();
  expectStillLiveAlert();
  EXPECT_EQ(desktop.events, (std::vector<std::string>{"terminate", "reply:false", "activate",
                                                      std::string("alert:") + stillLive}));
  desktop.runFor(100ms);
  desktop.advance(stopRequestBound);
  EXPECT_FALSE(desktop.ended);
  EXPECT_TRUE(serviceRuns());
  EXPECT_EQ(stopRuns(), 0);

  // The program is not stuck half-way through a quit: the next one works.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  setStopMode("accept-and-end");
  desktop.terminate();
  ASSERT_TRUE(desktop.runUntil([&] { return desktop.ended; }));
  EXPECT_EQ(desktop.alerts.size(), 1u);
}

TEST_F(QuitCompositionTest, AChildThatIgnoresTheAcceptedStopGetsSigtermThenSigkill) {
  testing::writeFile(flags / "note-term", "");
  startServing();
  setStopMode("accept");
  desktop.terminate();
  ASSERT_TRUE(desktop.runUntil([&] { return quitting(); }));

  desktop.advance(serviceTermBound - 1ms);
  desktop.runFor(100ms);
  EXPECT_FALSE(std::filesystem::exists(flags / "terms"));

  desktop.advance(1ms);
  ASSERT_TRUE(testing::waitFor([&] { return std::filesystem::exists(flags / "terms"); }));
  desktop.runFor(100ms);
  EXPECT_TRUE(serviceRuns());
  EXPECT_FALSE(desktop.ended);

  desktop.advance(serviceKillBound - 1ms);
  desktop.runFor(100ms);
  EXPECT_TRUE(serviceRuns());
  EXPECT_FALSE(desktop.ended);

  desktop.advance(1ms);
  ASSERT_TRUE(desktop.runUntil([&] { return desktop.ended; }));
  EXPECT_EQ(count("ended"), 1);
  EXPECT_TRUE(desktop.alerts.empty());
  EXPECT_TRUE(testing::waitFor([&] { return testing::childProcesses().empty(); }));
}

}  // namespace
}  // namespace vessaro
