#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "supervision/supervision_fixture.h"

namespace vessaro::testing {
namespace {

using Kind = ShowServices::End::Kind;
using State = ShowServices::State;

// One run of the show services: what they write, in separate reads, and how they end.
struct ExitCase {
  std::string name;
  std::vector<std::string> chunks;
  int status;
  std::vector<State> states;  // every state told, in order
  Kind kind;                  // how the end is told
  std::string lastLines;      // with it, for a failure
};

class ExitDecision : public ServicesTest, public ::testing::WithParamInterface<ExitCase> {};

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

TEST_P(ExitDecision, TellsTheStatesAndTheEndOfTheTable) {
  const ExitCase& c = GetParam();
  install.setLaunchScript(chunkedScript(c.chunks.size(), c.status));
  for (std::size_t i = 0; i < c.chunks.size(); ++i) {
    writeFile(dataDir() / ("chunk" + std::to_string(i)), c.chunks[i]);
  }

  services->startServices();
  std::string written;
  for (std::size_t i = 0; i < c.chunks.size(); ++i) {
    written += c.chunks[i];
    ASSERT_TRUE(waitFor([&] { return log() == written; })) << "chunk " << i;
    touch("go" + std::to_string(i));
  }
  ASSERT_TRUE(runUntilExitHandled());
  desktop.drainMainQueue();

  EXPECT_EQ(states, c.states);
  EXPECT_EQ(log(), written);  // byte for byte, nothing added
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].kind, c.kind);
  EXPECT_EQ(ends[0].lastLines, c.lastLines);
  EXPECT_EQ(child(), nullptr);
}

constexpr State S = State::starting, R = State::running, X = State::stopped, A = State::adopted;
constexpr Kind ownEnd = Kind::onTheirOwn, handedOver = Kind::handedOver, failed = Kind::failed;

INSTANTIATE_TEST_SUITE_P(
    Runs, ExitDecision,
    ::testing::Values(
        // A clean end, as after an accepted stop.
        ExitCase{"CleanEndWithoutMarker", {"serving\nbye\n"}, 0, {S, X}, ownEnd, ""},
        ExitCase{"ReadyMarkerInTheMiddleOfAChunk",
                 {"boot ok. Vessaro is running on port 8080\n"},
                 0,
                 {S, R, X},
                 ownEnd,
                 ""},
        ExitCase{
            "ReadyMarkerSplitOverTwoReads", {"Vessaro is r", "unning\n"}, 0, {S, X}, ownEnd, ""},
        // Seen only as a whole at the end: the hand-over comes from the exit, not the relay.
        ExitCase{"AlreadyRunningSplitThenCleanEnd",
                 {"another copy is already run", "ning\n"},
                 0,
                 {S, A},
                 handedOver,
                 ""},
        ExitCase{"AlreadyRunningThenCleanEnd", {"already running\n"}, 0, {S, R, A}, handedOver, ""},
        ExitCase{"AlreadyRunningThenFailure",
                 {"already running\n", "port taken\n"},
                 1,
                 {S, R, X},
                 failed,
                 "already running\nport taken"},
        // The status of a copy that once said it could not open another copy's page.
        ExitCase{"AlreadyRunningThenStatusThree",
                 {"Vessaro is already running at http://127.0.0.1:4321/\n", "one\ntwo\nthree\n"},
                 3,
                 {S, R, X},
                 failed,
                 "one\ntwo\nthree"},
        ExitCase{"MarkersInOtherLetterCases",
                 {"vessaro is running\n", "Already running\n", "ALREADY RUNNING\n"},
                 0,
                 {S, X},
                 ownEnd,
                 ""},
        ExitCase{"FailureQuotesTheLastThreeOfFiveLines",
                 {"one\ntwo\nthree\nfour\nfive\n"},
                 3,
                 {S, X},
                 failed,
                 "three\nfour\nfive"},
        ExitCase{"FailureQuotesLinesAcrossReads",
                 {"one\ntw", "o\nthree\nfo", "ur"},
                 2,
                 {S, X},
                 failed,
                 "two\nthree\nfour"},
        ExitCase{"FailureWithTwoLinesAndBlankLines",
                 {"one\n\n\ntwo\n\n\n"},
                 1,
                 {S, X},
                 failed,
                 "one\ntwo"},
        // No lines to quote: the one telling it says something of its own.
        ExitCase{"FailureWithNoOutput", {}, 1, {S, X}, failed, ""},
        ExitCase{"FailureWithOnlyLineFeeds", {"\n\n\n"}, 1, {S, X}, failed, ""},
        // Logged as written; each read is decoded on its own.
        ExitCase{"FailureWithBytesThatAreNotUtf8",
                 {"bad \xff\xfe bytes\n"},
                 4,
                 {S, X},
                 failed,
                 "bad \uFFFD\uFFFD bytes"},
        ExitCase{"CharacterSplitOverTwoReads",
                 {"caf\xC3", "\xA9\n"},
                 5,
                 {S, X},
                 failed,
                 "caf\uFFFD\uFFFD"}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return info.param.name; });

using ServiceExit = ServicesTest;

TEST_F(ServiceExit, AlreadyRunningServesAtOnceAndIsAdoptedAfterACleanEnd) {
  install.setLaunchScript("printf 'Vessaro: already running\\n'\n" + waitForFile("go") +
                          "exit 0\n");
  services->startServices();
  ASSERT_TRUE(runUntilState(State::running));
  EXPECT_TRUE(child()->isRunning());  // before the child ends

  touch("go");
  ASSERT_TRUE(runUntilExitHandled());
  EXPECT_EQ(services->state(), State::adopted);  // another copy serves; nothing of ours runs
  EXPECT_TRUE(services->servesShow());
  EXPECT_FALSE(services->ownChildRuns());
  EXPECT_EQ(child(), nullptr);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].kind, Kind::handedOver);
}

// "already running" all through a flood of output, then three last lines and a failure: the
// end is a failure all the same, told with those lines.
TEST_F(ServiceExit, AFailureAfterAFloodOfAlreadyRunningIsStopped) {
  for (const int status : {3, 0}) {
    SCOPED_TRACE(status);
    ends.clear();
    states.clear();
    install.setLaunchScript(
        "yes 'log line; Vessaro is already running at http://127.0.0.1:4321/' | head -c 20000000\n"
        "printf '\\nfirst of the last\\nsecond of the last\\nthird of the last\\n'\n"
        "exit " +
        std::to_string(status) + "\n");
    services->startServices();
    ASSERT_TRUE(runUntilExitHandled());
    desktop.drainMainQueue();
    EXPECT_EQ(states.front(), State::starting);
    ASSERT_EQ(ends.size(), 1u);
    if (status == 0) {
      EXPECT_EQ(services->state(), State::adopted);
      EXPECT_EQ(ends[0].kind, Kind::handedOver);
    } else {
      EXPECT_EQ(services->state(), State::stopped);
      EXPECT_EQ(ends[0].kind, Kind::failed);
      EXPECT_EQ(ends[0].lastLines, "first of the last\nsecond of the last\nthird of the last");
    }
  }
}

TEST_F(ServiceExit, AnEndByASignalIsAFailure) {
  install.setLaunchScript("printf 'Vessaro is running\\nabout to fall\\n'\nkill -KILL $$\n");
  services->startServices();
  ASSERT_TRUE(runUntilExitHandled());
  EXPECT_EQ(states, (std::vector<State>{State::starting, State::running, State::stopped}));
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].kind, Kind::failed);
  EXPECT_EQ(ends[0].lastLines, "Vessaro is running\nabout to fall");
}

// What the child writes just before it ends is often still in the pipe when its end is
// reported: it must reach app.log and the end all the same.
TEST_F(ServiceExit, TheLastLinesWrittenRightBeforeTheEndAreKept) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const std::size_t before = log().size();  // the log stays open: each round appends
    ends.clear();
    install.setLaunchScript(
        "i=0\nwhile [ $i -lt 2000 ]; do echo \"line $i of the burst\"; i=$((i+1)); done\n"
        "printf 'last one\\nlast two\\nlast three\\n'\nexit 9\n");
    services->startServices();
    ASSERT_TRUE(runUntilExitHandled());

    const std::string written = log().substr(before);
    EXPECT_EQ(written.find("line 0 of the burst\n"), 0u);
    EXPECT_NE(written.find("line 1999 of the burst\nlast one\nlast two\nlast three\n"),
              std::string::npos);
    EXPECT_EQ(written.size(), written.rfind("last three\n") + std::string("last three\n").size());
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].lastLines, "last one\nlast two\nlast three");
  }
}

// Holds the relay up (its post of the marker's news waits for the main queue, which the test
// holds until the child has ended), so that the child's last lines are certainly still in the
// pipe at its end.
TEST_F(ServiceExit, OutputStillInThePipeAtTheEndIsDrainedIntoTheLogAndTheEnd) {
  queue.hold();
  install.setLaunchScript(
      "printf 'Vessaro is running\\n'\n"
      "head -c 131072 /dev/zero | tr '\\0' x\n"
      "printf '\\nlast one\\nlast two\\nlast three\\n'\n"
      "exit 9\n");
  services->startServices();
  ASSERT_TRUE(waitFor([&] { return queue.holdsAPost() && !child()->isRunning(); }));
  // Lets the exit notice meet the busy relay; the main queue must not run meanwhile, as what
  // is held keeps the way back to the services.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  queue.release();
  ASSERT_TRUE(runUntilExitHandled());

  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].kind, Kind::failed);
  EXPECT_EQ(ends[0].lastLines, "last one\nlast two\nlast three");
  EXPECT_TRUE(log() == "Vessaro is running\n" + std::string(131072, 'x') +
                           "\nlast one\nlast two\nlast three\n")
      << log().size() << " bytes in the log";
}

// A grandchild that keeps the pipe open and keeps writing cannot hold up the exit handling.
TEST_F(ServiceExit, AGrandchildThatKeepsWritingDoesNotHoldUpTheExit) {
  install.setLaunchScript(
      "yes 'from the grandchild' &\necho $! > \"$HALVEXO_DATA_DIR/grandchild\"\n"
      "printf 'parent done\\n'\nexit 6\n");
  services->startServices();
  ASSERT_TRUE(runUntilExitHandled());
  EXPECT_EQ(services->state(), State::stopped);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].kind, Kind::failed);

  const int grandchild = std::stoi(readFile(dataDir() / "grandchild"));
  ::kill(grandchild, SIGKILL);
  EXPECT_TRUE(waitFor([&] { return !processExists(grandchild); }));
}

}  // namespace
}  // namespace vessaro::testing
