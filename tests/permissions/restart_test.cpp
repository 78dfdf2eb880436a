#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "permissions/permission_texts.h"
#include "support/child_processes.h"
#include "support/controller_fixture.h"
#include "support/process_stats.h"
#include "support/recorded_alerts.h"
#include "support/temp_dir.h"

namespace vessaro {
namespace {

using namespace std::chrono_literals;
using testing::Access;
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

class RestartTest : public testing::ControllerFixture {
 protected:
  RestartTest()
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
    Access::startServices(*controller);
    ASSERT_TRUE(desktop.runUntil(
        [&] { return Access::stateItem(*controller)->title() == "Vessaro \u00B7 Running"; }));
  }
  // The watch starts without the trust; the trust comes and "Restart Now" is chosen.
  void restartWhenTrusted() {
    Access::checkAccessibility(*controller);
    desktop.trusted = true;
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

TEST_F(RestartTest, WithNothingRunningTheProgramEndsAndRelaunches) {
  restartWhenTrusted();

  EXPECT_TRUE(desktop.ended);
  EXPECT_EQ(alertCount(std::string(permissionTexts.restartMessage)), 1u);
  EXPECT_TRUE(Access::relaunchAfterQuit(*controller));
  // The application is asked to terminate only once the prompt has been answered.
  const auto& events = desktop.events;
  const auto prompt = std::find(events.begin(), events.end(),
                                "alert:" + std::string(permissionTexts.restartMessage));
  const auto terminate = std::find(events.begin(), events.end(), "terminate");
  ASSERT_NE(terminate, events.end());
  EXPECT_LT(prompt, terminate);
  EXPECT_EQ(desktop.terminateRequests, 1);
  EXPECT_TRUE(oneRelaunchCommandRuns());
}

TEST_F(RestartTest, ServicesThatAcceptTheStopEndFirstThenTheProgramRelaunches) {
  startServing();
  const auto serving = Access::launcher(*controller);

  restartWhenTrusted();
  ASSERT_TRUE(desktop.runUntil([&] { return desktop.ended; }));

  EXPECT_FALSE(serving->isRunning());
  EXPECT_TRUE(Access::relaunchAfterQuit(*controller));
  EXPECT_TRUE(oneRelaunchCommandRuns());
  EXPECT_EQ(alertCount("Vessaro is still live"), 0u);
}

TEST_F(RestartTest, ALiveSessionKeepsTheProgramRunningWithoutARelaunch) {
  testing::writeFile(install.paths().dataDir / "refuse", "");
  startServing();

  restartWhenTrusted();
  ASSERT_TRUE(desktop.runUntil([&] { return alertCount("Vessaro is still live") == 1; }));

  EXPECT_FALSE(desktop.ended);
  EXPECT_FALSE(Access::relaunchAfterQuit(*controller));
  ASSERT_NE(Access::launcher(*controller), nullptr);
  EXPECT_TRUE(Access::launcher(*controller)->isRunning());
  EXPECT_TRUE(testing::relaunchCommandsRunning(desktop.bundle).empty());
  // The watch is over: no second restart prompt in this run.
  desktop.advance(10s);
  EXPECT_EQ(alertCount(std::string(permissionTexts.restartMessage)), 1u);
}

}  // namespace
}  // namespace vessaro
