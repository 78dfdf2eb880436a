/*
 * Runs stop requests against shell scripts that play the stop child, and checks the answer each
 * completion receives. A request launches the script in the throw-away install, and its exit
 * status and output come back through the fake desktop's main queue into an Outcome shared with
 * the test. Time limits are reached by advancing the fake desktop's clock, while the children
 * themselves run in real time. Tests that need a fixed order between processes use files as
 * signals.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "supervision/show_services.h"
#include "supervision/supervision_fixture.h"
#include "support/child_processes.h"
#include "support/process_stats.h"

namespace vessaro {
namespace {

using namespace std::chrono_literals;

// Everything one stop completion was called with.
struct Outcome {
  int calls = 0;
  // Starts as the opposite of an accepted stop, so check calls as well to tell a refusal from no
  // answer yet.
  bool ok = false;
  std::string message;
  // Stays false once one call came from another thread, because each call is combined with the
  // earlier ones.
  bool onMainThread = true;
};

class StopRequestTest : public testing::ServicesTest {
 protected:
  StopRequestTest() { std::filesystem::create_directories(flags); }

  // The completion holds its own reference to the outcome, so an answer that arrives after the
  // test body has returned still writes to live memory.
  std::shared_ptr<Outcome> requestStop() {
    auto outcome = std::make_shared<Outcome>();
    services->requestStop([this, outcome](bool ok, std::string message) {
      ++outcome->calls;
      outcome->ok = ok;
      outcome->message = std::move(message);
      outcome->onMainThread = outcome->onMainThread && desktop.onMainThread();
    });
    return outcome;
  }

  // Initialised from the base fixture's install, which is already built by then; the constructor
  // body creates the folder afterwards.
  const std::filesystem::path flags = install.root() / "flags";
};

struct OutputCase {
  const char* name;
  const char* script;  // what the stop child does
  bool ok;
  std::string message;
};

TEST_F(StopRequestTest, ReportsTheStatusAndTheWholeOutputOfTheStopChild) {
  // In the last case the shell's printf turns \351 into the lone byte E9, which starts no valid
  // sequence before a space and becomes U+FFFD (EF BF BD); \303\250 is valid UTF-8 and passes
  // unchanged.
  const std::vector<OutputCase> cases = {
      {"two lines, status 0", "printf 'first line\\nsecond line\\n'\nexit 0\n", true,
       "first line\nsecond line\n"},
      {"nothing, status 0", "exit 0\n", true, ""},
      {"standard error only, status 1", "printf 'Main Hall is live\\n' >&2\nexit 1\n", false,
       "Main Hall is live\n"},
      {"both streams, in the order written",
       "printf 'one\\n'\nprintf 'two\\n' >&2\nprintf 'three\\n'\nprintf '  four ' >&2\nexit 0\n",
       true, "one\ntwo\nthree\n  four "},
      {"ended by a signal", "printf 'going\\n'\nkill -KILL $$\n", false, "going\n"},
      {"an invalid UTF-8 byte", "printf 'caf\\351 cr\\303\\250me\\n'\nexit 0\n", true,
       "caf\xEF\xBF\xBD cr\xC3\xA8me\n"},
  };
  // Kept past the loop so that the final check can see a second call to an early request.
  std::vector<std::shared_ptr<Outcome>> outcomes;
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    install.setLaunchScript(c.script);
    auto outcome = requestStop();
    outcomes.push_back(outcome);
    EXPECT_EQ(outcome->calls, 0) << "the completion must wait for the stop child";
    ASSERT_TRUE(desktop.runUntil([&] { return outcome->calls > 0; }));
    // Runs whatever is still queued, so a duplicate completion would show in the count below.
    desktop.drainMainQueue();
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_EQ(outcome->ok, c.ok);
    EXPECT_EQ(outcome->message, c.message);
    EXPECT_TRUE(outcome->onMainThread);
  }
  // The bounds of requests that ended long ago change nothing.
  desktop.advance(stopRequestBound);
  for (const auto& outcome : outcomes) EXPECT_EQ(outcome->calls, 1);
}

TEST_F(StopRequestTest, AStopChildThatCannotStartIsReportedBeforeRequestStopReturns) {
  std::filesystem::remove(install.paths().nodeBinary);
  // A direct launch of the same command supplies the expected error text, so the test does not
  // depend on its wording.
  const auto expected = services->node({"stop"})->launch();
  ASSERT_FALSE(expected);

  auto outcome = requestStop();
  // The main queue has not run since the request, so this call can only have come from inside
  // requestStop.
  EXPECT_EQ(outcome->calls, 1);
  EXPECT_FALSE(outcome->ok);
  EXPECT_EQ(outcome->message, expected.error().description);
  EXPECT_FALSE(outcome->message.empty());

  // Nothing was posted or scheduled that could report a second time.
  EXPECT_EQ(desktop.pendingDelayedWork(), 0u);
  desktop.runFor(100ms);
  desktop.advance(stopRequestBound * 2);
  EXPECT_EQ(outcome->calls, 1);
  EXPECT_TRUE(testing::childProcesses().empty());
}

TEST_F(StopRequestTest, TwoRequestsInARowRunSideBySideAndEachGetsItsOwnOutcome) {
  // The first stop child to take the "first" folder waits for a go-ahead and accepts; the
  // other refuses at once.
  const auto first = flags / "first";
  const auto go = flags / "go";
  install.setLaunchScript("if mkdir '" + first.string() +
                          "' 2>/dev/null; then\n"
                          "  while [ ! -e '" +
                          go.string() +
                          "' ]; do sleep 0.02; done\n"
                          "  echo 'first: stopping'; exit 0\n"
                          "fi\n"
                          "echo 'second: live' >&2; exit 2\n");
  auto one = requestStop();
  // Without this wait either child could create the folder first, and the outcomes could be
  // swapped.
  ASSERT_TRUE(testing::waitFor([&] { return std::filesystem::exists(first); }));
  auto two = requestStop();

  ASSERT_TRUE(desktop.runUntil([&] { return two->calls > 0; }));
  // The second request was answered while the first child still waits for the go file, so neither
  // holds up the other.
  EXPECT_EQ(one->calls, 0);
  EXPECT_FALSE(two->ok);
  EXPECT_EQ(two->message, "second: live\n");

  testing::writeFile(go, "");
  ASSERT_TRUE(desktop.runUntil([&] { return one->calls > 0; }));
  desktop.drainMainQueue();
  EXPECT_EQ(one->calls, 1);
  EXPECT_EQ(two->calls, 1);
  EXPECT_TRUE(one->ok);
  EXPECT_EQ(one->message, "first: stopping\n");
}

constexpr const char* timedOutMessage =
    "The show services did not answer the stop request in time.";

TEST_F(StopRequestTest, AStopChildThatNeverEndsIsKilledAtTheBoundAndReportedRefused) {
  const auto pidFile = flags / "stop-pid";
  // The exec lets sleep take over the shell's process, so the kill has no separate sleep to leave
  // behind.
  install.setLaunchScript(testing::writePidLine(pidFile) +
                          "echo 'stopping soon'\nexec sleep 1000\n");
  auto outcome = requestStop();
  const int pid = testing::writtenPid(pidFile);
  ASSERT_GT(pid, 0);

  // One millisecond short of the bound nothing may happen; the next millisecond must bring the
  // answer.
  desktop.advance(stopRequestBound - 1ms);
  EXPECT_EQ(outcome->calls, 0);
  EXPECT_TRUE(testing::processExists(pid));

  desktop.advance(1ms);
  EXPECT_EQ(outcome->calls, 1);
  EXPECT_FALSE(outcome->ok);
  // The whole text is compared, so the child's own "stopping soon" must not appear in it.
  EXPECT_EQ(outcome->message, timedOutMessage);
  EXPECT_TRUE(testing::waitFor([&] { return !testing::processExists(pid); }));
  // The stop child's handler still runs after the kill; its late word changes nothing.
  testing::settle(desktop, threadsBefore);
  EXPECT_EQ(outcome->calls, 1);
}

TEST_F(StopRequestTest, TheAnswerComesAtTheStopChildsEndWhileAGrandchildHoldsThePipe) {
  // The stop child accepts and ends, but leaves a process of its own session behind that
  // holds the pipe open: the group kill cannot reach it, and the pipe never ends by itself.
  const auto pidFile = flags / "grandchild-pid";
  // Here $! is the background process, not the stop child, so the test can find it later.
  install.setLaunchScript("setsid sleep 1000 &\n" + testing::writePidLine(pidFile, "$!") +
                          "echo accepted\nexit 0\n");
  auto outcome = requestStop();
  const int grandchild = testing::writtenPid(pidFile);
  ASSERT_GT(grandchild, 0);

  ASSERT_TRUE(desktop.runUntil([&] { return outcome->calls > 0; }));
  EXPECT_TRUE(outcome->ok);
  EXPECT_EQ(outcome->message, "accepted\n");
  // No fake time has passed, so the answer came from the child's end and not from the time limit.
  EXPECT_EQ(desktop.virtualElapsed(), 0ms);
  // No thread waits on the pipe any longer, and the bound changes nothing.
  testing::settle(desktop, threadsBefore);
  desktop.advance(stopRequestBound);
  EXPECT_EQ(outcome->calls, 1);
  // The pipe's holder is still alive, which shows that the answer did not wait for it; the test
  // has to end it itself.
  EXPECT_TRUE(testing::processExists(grandchild));
  ::kill(grandchild, SIGKILL);
}

TEST_F(StopRequestTest, OutputLargerThanThePipeHoldsDoesNotHoldTheStopChildUp) {
  // Three million bytes exceed a default Linux pipe buffer (64 KiB), so the child can reach its
  // exit only if its output is read while it runs.
  install.setLaunchScript("head -c 3000000 /dev/zero | tr '\\0' x\nexit 0\n");
  auto outcome = requestStop();
  ASSERT_TRUE(desktop.runUntil([&] { return outcome->calls > 0; }));
  EXPECT_TRUE(outcome->ok);
  EXPECT_EQ(outcome->message, std::string(3000000, 'x'));
}

}  // namespace
}  // namespace vessaro
