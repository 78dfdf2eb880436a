#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "permissions/permission_texts.h"
#include "quit/relaunch.h"
#include "support/child_processes.h"
#include "support/controller_fixture.h"
#include "support/process_stats.h"
#include "support/recorded_alerts.h"
#include "support/temp_dir.h"

namespace vessaro {
namespace {

using namespace std::chrono_literals;
using testing::FakeDesktop;

// Serving: say the ready marker and run until "end" appears in the data folder. "stop":
// refuse while "refuse" is there, otherwise accept and let the serving copy end.
constexpr const char* showServices = R"sh(
if [ "$1" = stop ]; then
  if [ -e "$HALVEXO_DATA_DIR/refuse" ]; then echo 'Main Hall is live'; exit 1; fi
  touch "$HALVEXO_DATA_DIR/end"
  exit 0
fi
echo 'Vessaro is running'
while [ ! -e "$HALVEXO_DATA_DIR/end" ]; do sleep 0.02; done
exit 0
)sh";

// "Restart Now" in the permission watch's offer goes through the quit gate, and the quit that
// goes through starts the relaunch command.
class RestartCompositionTest : public testing::ControllerFixture {
 protected:
  RestartCompositionTest()
      : ControllerFixture({.prepare = [](testing::TestInstall& install, FakeDesktop& desktop) {
          install.setLaunchScript(showServices);
          desktop.bundle = install.root() / "bin" / "vessaro";
        }}) {}
  void TearDown() override {
    // The relaunch command waits for this very process to end: stop it here.
    for (const int pid : testing::relaunchCommandsRunning(desktop.bundle)) ::kill(-pid, SIGKILL);
    testing::writeFile(dataDir() / "end", "");
    ControllerFixture::TearDown();
  }

  void startServing() {
    app().startFromMenu();
    ASSERT_TRUE(desktop.runUntil(
        [&] { return app().servicesPart().state() == ShowServices::State::running; }));
  }
  bool relaunchAfterQuit() { return app().quitPart().relaunchAfterQuit(); }
  // The watch starts without the permission; the permission comes and "Restart Now" is chosen.
  void restartWhenAllowed() {
    app().openPermissions();
    desktop.allowsKeyPresses = true;
    desktop.alertAnswers = {platform::alertFirstButtonReturn};
    desktop.advance(2s);
  }
  // Right after the spawn the new process may not show its command line yet: wait for it.
  bool oneRelaunchCommandRuns() {
    return testing::waitFor(
        [&] { return testing::relaunchCommandsRunning(desktop.bundle).size() == 1; });
  }
  std::size_t alertCount(const std::string& message) const {
    return testing::alertCount(desktop, message);
  }
};

TEST_F(RestartCompositionTest, WithNothingRunningTheProgramEndsAndRelaunches) {
  restartWhenAllowed();

  EXPECT_TRUE(desktop.ended);
  EXPECT_EQ(alertCount(std::string(permissionTexts.restartMessage)), 1u);
  EXPECT_TRUE(relaunchAfterQuit());
  // The application is asked to terminate only once the prompt has been answered.
  const auto& events = desktop.events;
  const auto prompt = std::find(events.begin(), events.end(),
                                "alert:" + std::string(permissionTexts.restartMessage));
  const auto terminate = std::find(events.begin(), events.end(), "terminate");
  ASSERT_NE(terminate, events.end());
  EXPECT_LT(prompt, terminate);
  EXPECT_EQ(desktop.terminateRequests, 1);
  // The command is up by the time the program would end; it waits for this process.
  ASSERT_TRUE(oneRelaunchCommandRuns());
  const auto running = testing::relaunchCommandsRunning(desktop.bundle);
  EXPECT_EQ(
      testing::commandLine(running[0]),
      (std::vector<std::string>{"/bin/sh", "-c", relaunchCommand(desktop.bundle)->arguments()[1],
                                desktop.bundle.string(), std::to_string(::getpid())}));
}

TEST_F(RestartCompositionTest, APlainQuitStartsNoNewCopy) {
  desktop.terminate();
  ASSERT_TRUE(desktop.ended);
  desktop.runFor(100ms);
  EXPECT_TRUE(testing::relaunchCommandsRunning(desktop.bundle).empty());
}

TEST_F(RestartCompositionTest, ServicesThatAcceptTheStopEndFirstThenTheProgramRelaunches) {
  startServing();

  restartWhenAllowed();
  ASSERT_TRUE(desktop.runUntil([&] { return desktop.ended; }));

  EXPECT_FALSE(app().servicesPart().ownChildRuns());
  EXPECT_TRUE(relaunchAfterQuit());
  EXPECT_TRUE(oneRelaunchCommandRuns());
  EXPECT_EQ(alertCount("Vessaro is still live"), 0u);
}

TEST_F(RestartCompositionTest, ALiveSessionKeepsTheProgramRunningWithoutARelaunch) {
  testing::writeFile(install.paths().dataDir / "refuse", "");
  startServing();

  restartWhenAllowed();
  ASSERT_TRUE(desktop.runUntil([&] { return alertCount("Vessaro is still live") == 1; }));

  EXPECT_FALSE(desktop.ended);
  EXPECT_FALSE(relaunchAfterQuit());
  EXPECT_TRUE(app().servicesPart().ownChildRuns());
  EXPECT_TRUE(testing::relaunchCommandsRunning(desktop.bundle).empty());
  // The watch is over: no second restart prompt in this run.
  desktop.advance(10s);
  EXPECT_EQ(alertCount(std::string(permissionTexts.restartMessage)), 1u);
}

}  // namespace
}  // namespace vessaro
