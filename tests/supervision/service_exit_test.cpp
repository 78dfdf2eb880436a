#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/application_delegate.h"
#include "supervision/supervision_fixture.h"

namespace vessaro::testing {
namespace {

const std::string fallbackText =
    "The show services stopped. Choose Start Show Services to try again.";

// One run of the show services: what they write, in separate reads, and how they end.
struct ExitCase {
  std::string name;
  std::vector<std::string> chunks;
  int status;
  std::vector<std::string> titles;       // every state line shown, in order
  std::optional<std::string> alertText;  // the stopped alert, if one is shown
};

class ExitDecision : public SupervisionTest, public ::testing::WithParamInterface<ExitCase> {};

// The script writes each chunk from a file, and waits for the test to see it in app.log
// before it writes the next, so that each chunk reaches the relay as a read of its own.
std::string chunkedScript(std::size_t count, int status) {
  std::string script;
  for (std::size_t i = 0; i < count; ++i) {
    script += "cat \"$HALVEXO_DATA_DIR/chunk" + std::to_string(i) + "\"\n";
    script += waitForFile("go" + std::to_string(i));
  }
  return script + "exit " + std::to_string(status) + "\n";
}

TEST_P(ExitDecision, ShowsTheStateAndAlertOfTheTable) {
  const ExitCase& c = GetParam();
  install.setLaunchScript(chunkedScript(c.chunks.size(), c.status));
  for (std::size_t i = 0; i < c.chunks.size(); ++i) {
    writeFile(dataDir() / ("chunk" + std::to_string(i)), c.chunks[i]);
  }

  Access::startServices(app());
  std::string written;
  for (std::size_t i = 0; i < c.chunks.size(); ++i) {
    written += c.chunks[i];
    ASSERT_TRUE(waitFor([&] { return log() == written; })) << "chunk " << i;
    touch("go" + std::to_string(i));
  }
  ASSERT_TRUE(runUntilExitHandled());
  desktop.drainMainQueue();

  EXPECT_EQ(titles, c.titles);
  EXPECT_EQ(log(), written);  // byte for byte, nothing added
  if (c.alertText) {
    ASSERT_EQ(desktop.alerts.size(), 1u);
    EXPECT_EQ(desktop.alerts[0].alert.messageText, "Vessaro stopped");
    EXPECT_EQ(desktop.alerts[0].alert.informativeText, *c.alertText);
    EXPECT_TRUE(desktop.alerts[0].alert.buttons.empty());
    EXPECT_TRUE(desktop.alerts[0].broughtToFront);
  } else {
    EXPECT_TRUE(desktop.alerts.empty());
  }
  EXPECT_EQ(launcher(), nullptr);
}

const std::string S = titleStarting, R = titleRunning, X = titleStopped;

INSTANTIATE_TEST_SUITE_P(
    Runs, ExitDecision,
    ::testing::Values(
        // A clean end, as after an accepted stop.
        ExitCase{"CleanEndWithoutMarker", {"serving\nbye\n"}, 0, {S, X}, std::nullopt},
        ExitCase{"ReadyMarkerInTheMiddleOfAChunk",
                 {"boot ok. Vessaro is running on port 8080\n"},
                 0,
                 {S, R, X},
                 std::nullopt},
        ExitCase{
            "ReadyMarkerSplitOverTwoReads", {"Vessaro is r", "unning\n"}, 0, {S, X}, std::nullopt},
        // Seen only as a whole at the end: "Running" comes from the exit, not the relay.
        ExitCase{"AlreadyRunningSplitThenCleanEnd",
                 {"another copy is already run", "ning\n"},
                 0,
                 {S, R},
                 std::nullopt},
        ExitCase{"AlreadyRunningThenCleanEnd", {"already running\n"}, 0, {S, R, R}, std::nullopt},
        ExitCase{"AlreadyRunningThenFailure",
                 {"already running\n", "port taken\n"},
                 1,
                 {S, R, X},
                 "already running\nport taken"},
        // The status of a copy that once said it could not open another copy's page.
        ExitCase{"AlreadyRunningThenStatusThree",
                 {"Vessaro is already running at http://127.0.0.1:4321/\n", "one\ntwo\nthree\n"},
                 3,
                 {S, R, X},
                 "one\ntwo\nthree"},
        ExitCase{"MarkersInOtherLetterCases",
                 {"vessaro is running\n", "Already running\n", "ALREADY RUNNING\n"},
                 0,
                 {S, X},
                 std::nullopt},
        ExitCase{"FailureQuotesTheLastThreeOfFiveLines",
                 {"one\ntwo\nthree\nfour\nfive\n"},
                 3,
                 {S, X},
                 "three\nfour\nfive"},
        ExitCase{"FailureQuotesLinesAcrossReads",
                 {"one\ntw", "o\nthree\nfo", "ur"},
                 2,
                 {S, X},
                 "two\nthree\nfour"},
        ExitCase{"FailureWithTwoLinesAndBlankLines", {"one\n\n\ntwo\n\n\n"}, 1, {S, X}, "one\ntwo"},
        ExitCase{"FailureWithNoOutput", {}, 1, {S, X}, fallbackText},
        ExitCase{"FailureWithOnlyLineFeeds", {"\n\n\n"}, 1, {S, X}, fallbackText},
        // Logged as written; each read is decoded on its own.
        ExitCase{"FailureWithBytesThatAreNotUtf8",
                 {"bad \xff\xfe bytes\n"},
                 4,
                 {S, X},
                 "bad \uFFFD\uFFFD bytes"},
        ExitCase{
            "CharacterSplitOverTwoReads", {"caf\xC3", "\xA9\n"}, 5, {S, X}, "caf\uFFFD\uFFFD"}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return info.param.name; });

using ServiceExit = SupervisionTest;

TEST_F(ServiceExit, AlreadyRunningShowsRunningAtOnceAndAfterACleanEnd) {
  install.setLaunchScript("printf 'Vessaro: already running\\n'\n" + waitForFile("go") +
                          "exit 0\n");
  Access::startServices(app());
  ASSERT_TRUE(desktop.runUntil([&] { return state() == titleRunning; }));
  EXPECT_TRUE(launcher()->isRunning());  // before the child ends

  touch("go");
  ASSERT_TRUE(runUntilExitHandled());
  EXPECT_EQ(state(), titleRunning);  // another copy serves; nothing of ours runs
  EXPECT_EQ(launcher(), nullptr);
  EXPECT_TRUE(desktop.alerts.empty());
}

// "already running" all through a flood of output, then three last lines and a failure: the
// end is a failure all the same, told with those lines.
TEST_F(ServiceExit, AFailureAfterAFloodOfAlreadyRunningIsStopped) {
  for (const int status : {3, 0}) {
    SCOPED_TRACE(status);
    desktop.alerts.clear();
    titles.clear();
    install.setLaunchScript(
        "yes 'log line; Vessaro is already running at http://127.0.0.1:4321/' | head -c 20000000\n"
        "printf '\\nfirst of the last\\nsecond of the last\\nthird of the last\\n'\n"
        "exit " +
        std::to_string(status) + "\n");
    Access::startServices(app());
    ASSERT_TRUE(runUntilExitHandled());
    desktop.drainMainQueue();
    EXPECT_EQ(titles.front(), titleStarting);
    if (status == 0) {
      EXPECT_EQ(state(), titleRunning);
      EXPECT_TRUE(desktop.alerts.empty());
    } else {
      EXPECT_EQ(state(), titleStopped);
      ASSERT_EQ(desktop.alerts.size(), 1u);
      EXPECT_EQ(desktop.alerts[0].alert.messageText, "Vessaro stopped");
      EXPECT_EQ(desktop.alerts[0].alert.informativeText,
                "first of the last\nsecond of the last\nthird of the last");
    }
  }
}

TEST_F(ServiceExit, AnEndByASignalIsAFailure) {
  install.setLaunchScript("printf 'Vessaro is running\\nabout to fall\\n'\nkill -KILL $$\n");
  Access::startServices(app());
  ASSERT_TRUE(runUntilExitHandled());
  EXPECT_EQ(titles, (std::vector<std::string>{titleStarting, titleRunning, titleStopped}));
  ASSERT_EQ(desktop.alerts.size(), 1u);
  EXPECT_EQ(desktop.alerts[0].alert.informativeText, "Vessaro is running\nabout to fall");
}

// What the child writes just before it ends is often still in the pipe when its end is
// reported: it must reach app.log and the alert all the same.
TEST_F(ServiceExit, TheLastLinesWrittenRightBeforeTheEndAreKept) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const std::size_t before = log().size();  // the log stays open: each round appends
    desktop.alerts.clear();
    install.setLaunchScript(
        "i=0\nwhile [ $i -lt 2000 ]; do echo \"line $i of the burst\"; i=$((i+1)); done\n"
        "printf 'last one\\nlast two\\nlast three\\n'\nexit 9\n");
    Access::startServices(app());
    ASSERT_TRUE(runUntilExitHandled());

    const std::string written = log().substr(before);
    EXPECT_EQ(written.find("line 0 of the burst\n"), 0u);
    EXPECT_NE(written.find("line 1999 of the burst\nlast one\nlast two\nlast three\n"),
              std::string::npos);
    EXPECT_EQ(written.size(), written.rfind("last three\n") + std::string("last three\n").size());
    ASSERT_EQ(desktop.alerts.size(), 1u);
    EXPECT_EQ(desktop.alerts[0].alert.informativeText, "last one\nlast two\nlast three");
  }
}

// Holds the relay up in its write to app.log (a FIFO the test reads only after the child
// has ended), so that the child's last lines are certainly still in the pipe at its end.
TEST_F(ServiceExit, OutputStillInThePipeAtTheEndIsDrainedIntoTheLogAndTheAlert) {
  // The log is busy: the relay's first chunk waits for it, so the rest stays in the pipe
  // until the child has ended.
  std::unique_lock busyLog(Access::appLogMutex(app()));
  install.setLaunchScript(
      "head -c 131072 /dev/zero | tr '\\0' x\n"
      "printf '\\nlast one\\nlast two\\nlast three\\n'\n"
      "exit 9\n");
  Access::startServices(app());
  ASSERT_TRUE(waitFor([&] { return !launcher()->isRunning(); }));
  desktop.runFor(std::chrono::milliseconds(50));  // lets the exit notice meet the busy relay
  busyLog.unlock();
  ASSERT_TRUE(runUntilExitHandled());

  ASSERT_EQ(desktop.alerts.size(), 1u);
  EXPECT_EQ(desktop.alerts[0].alert.informativeText, "last one\nlast two\nlast three");
  EXPECT_TRUE(log() == std::string(131072, 'x') + "\nlast one\nlast two\nlast three\n")
      << log().size() << " bytes in the log";
}

// A grandchild that keeps the pipe open and keeps writing cannot hold up the exit handling.
TEST_F(ServiceExit, AGrandchildThatKeepsWritingDoesNotHoldUpTheExit) {
  install.setLaunchScript(
      "yes 'from the grandchild' &\necho $! > \"$HALVEXO_DATA_DIR/grandchild\"\n"
      "printf 'parent done\\n'\nexit 6\n");
  Access::startServices(app());
  ASSERT_TRUE(runUntilExitHandled());
  EXPECT_EQ(state(), titleStopped);
  ASSERT_EQ(desktop.alerts.size(), 1u);
  EXPECT_EQ(desktop.alerts[0].alert.messageText, "Vessaro stopped");

  const int grandchild = std::stoi(readFile(dataDir() / "grandchild"));
  ::kill(grandchild, SIGKILL);
  EXPECT_TRUE(waitFor([&] { return !processExists(grandchild); }));
}

// Stands in for the quit gate: it leaves the termination waiting for a reply.
class WaitingGate : public platform::ApplicationDelegate {
 public:
  void applicationDidFinishLaunching() override {}
  bool applicationShouldHandleReopen(bool) override { return false; }
  platform::TerminateReply applicationShouldTerminate() override {
    return platform::TerminateReply::later;
  }
  void applicationWillTerminate() override { ++willTerminate; }
  int willTerminate = 0;
};

TEST_F(ServiceExit, WhileQuittingTheExitOnlyApprovesThePendingQuit) {
  for (const int status : {7, 0}) {
    SCOPED_TRACE(status);
    FakeDesktop quitDesktop;
    install.configure(quitDesktop);
    auto quitter = install.makeController(quitDesktop);
    WaitingGate gate;
    quitDesktop.setDelegate(&gate);

    std::filesystem::remove(dataDir() / "go");
    // The stop is accepted at once; the serving copy ends only once told.
    install.setLaunchScript(
        "[ \"$1\" = stop ] && exit 0\n"
        "printf 'Vessaro is running\\nalready running\\nlast words\\n'\n" +
        waitForFile("go") + "exit " + std::to_string(status) + "\n");
    Access::startServices(*quitter);
    ASSERT_TRUE(
        quitDesktop.runUntil([&] { return Access::stateItem(*quitter)->title() == titleRunning; }));

    quitDesktop.terminate();
    ASSERT_FALSE(quitDesktop.ended);
    // The controller's own gate is asked too, and the quit is decided by the accepted stop.
    ASSERT_EQ(quitter->applicationShouldTerminate(), platform::TerminateReply::later);
    ASSERT_TRUE(quitDesktop.runUntil([&] { return Access::quitting(*quitter); }));
    touch("go");
    ASSERT_TRUE(quitDesktop.runUntil([&] { return quitDesktop.ended; }));

    EXPECT_EQ(Access::launcher(*quitter), nullptr);
    EXPECT_EQ(Access::stateItem(*quitter)->title(), titleRunning);  // keeps its last word
    EXPECT_TRUE(quitDesktop.alerts.empty());
    EXPECT_EQ(gate.willTerminate, 1);
    EXPECT_EQ(std::count(quitDesktop.events.begin(), quitDesktop.events.end(), "reply:true"), 1);
  }
}

}  // namespace
}  // namespace vessaro::testing
