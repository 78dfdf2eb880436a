#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "supervision/supervision_fixture.h"

namespace vessaro::testing {
namespace {

using ServiceStart = ServicesTest;
using State = ShowServices::State;
using Kind = ShowServices::End::Kind;

// Each start appends its number of extra arguments to dataDir/starts. The first copy serves
// until dataDir/go appears; every later copy (show control) ends at once.
const std::string servingScript =
    "echo \"start $#\" >> \"$HALVEXO_DATA_DIR/starts\"\n"
    "if mkdir \"$HALVEXO_DATA_DIR/serving\" 2>/dev/null; then\n"
    "  printf 'Vessaro is running\\n'\n" +
    waitForFile("go") +
    "fi\n"
    "exit 0\n";

std::vector<std::string> startsRecorded(const std::filesystem::path& dataDir) {
  std::vector<std::string> lines;
  const auto file = dataDir / "starts";
  if (!std::filesystem::exists(file)) return lines;
  std::string text = readFile(file);
  std::size_t begin = 0;
  for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
    lines.push_back(text.substr(begin, end - begin));
  }
  return lines;
}

TEST_F(ServiceStart, StartsASupervisedChildThatTurnsRunningOnItsMarker) {
  install.setLaunchScript(servingScript);
  services->startServices();
  EXPECT_EQ(states, std::vector<State>{State::starting});
  ASSERT_NE(child(), nullptr);
  EXPECT_TRUE(child()->isRunning());
  EXPECT_TRUE(services->ownChildRuns());
  EXPECT_EQ(child()->arguments(), std::vector<std::string>{paths().launchScript});

  ASSERT_TRUE(runUntilState(State::running));
  EXPECT_EQ(log(), "Vessaro is running\n");
  touch("go");
  ASSERT_TRUE(runUntilExitHandled());
  EXPECT_EQ(states, (std::vector<State>{State::starting, State::running, State::stopped}));
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].kind, Kind::onTheirOwn);
  EXPECT_TRUE(couldNotStart.empty());
}

// Either way in while a child serves starts an unsupervised second copy, and nothing else.
TEST_F(ServiceStart, EitherWayInWhileRunningStartsASecondCopyOnly) {
  install.setLaunchScript(servingScript);
  services->startServices();
  ASSERT_TRUE(runUntilState(State::running));
  const auto supervised = child();
  const auto toldBefore = states;

  const std::vector<std::function<void()>> ways = {
      [&] { services->startServices(); },
      [&] { services->openShowControl(); },
  };
  for (std::size_t i = 0; i < ways.size(); ++i) {
    SCOPED_TRACE(i);
    ways[i]();
    ASSERT_TRUE(waitFor([&] { return startsRecorded(dataDir()).size() == i + 2; }));
    EXPECT_EQ(child(), supervised);
    EXPECT_TRUE(supervised->isRunning());
  }
  desktop.runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(startsRecorded(dataDir()), std::vector<std::string>(3, "start 0"));
  EXPECT_EQ(states, toldBefore);
  EXPECT_EQ(log(), "Vessaro is running\n");  // the copies' output is not captured
  EXPECT_TRUE(notOpened.empty());
}

// Show control comes from a second copy; one that cannot start, or that ends saying it could not
// open the page, is told with its own words, which say where the page is served.
TEST_F(ServiceStart, ASecondCopyThatCannotBringUpShowControlIsTold) {
  install.setLaunchScript(
      "if mkdir \"$HALVEXO_DATA_DIR/serving\" 2>/dev/null; then\n"
      "  printf 'Vessaro is running\\n'\n" +
      waitForFile("go") +
      "  exit 0\n"
      "fi\n"
      "echo 'Vessaro is already running at http://127.0.0.1:4321/'\n"
      "echo 'Vessaro could not open the show-control page in a browser: xdg-open ended with "
      "status 3.' >&2\n"
      "exit 0\n");
  services->startServices();
  ASSERT_TRUE(runUntilState(State::running));
  const auto supervised = child();
  const auto toldBefore = states;

  services->openShowControl();
  ASSERT_TRUE(desktop.runUntil([&] { return notOpened.size() == 1; }));
  EXPECT_EQ(notOpened[0],
            "Vessaro could not open the show-control page in a browser: xdg-open ended with "
            "status 3.");

  const auto runtime = paths().nodeBinary;
  std::filesystem::rename(runtime, runtime.string() + ".away");
  const auto cannotStart = services->node({})->launch();
  ASSERT_FALSE(cannotStart);
  services->openShowControl();
  std::filesystem::rename(runtime.string() + ".away", runtime);
  ASSERT_EQ(notOpened.size(), 2u);
  EXPECT_EQ(notOpened[1], cannotStart.error().description);

  // The supervised services are not touched, and their log holds none of the copies' words.
  EXPECT_EQ(child(), supervised);
  EXPECT_TRUE(supervised->isRunning());
  EXPECT_EQ(states, toldBefore);
  EXPECT_EQ(log(), "Vessaro is running\n");

  // Once a quit is decided, a copy's failure tells nothing.
  services->openShowControl();
  services->close();
  desktop.runFor(std::chrono::milliseconds(1000));
  EXPECT_EQ(notOpened.size(), 2u);
}

// A copy that hands over to another serving copy ends with status 0: that copy serves, and the
// services are adopted; a page it could not open is told on its own, the line as written. Any
// other status is a failure, whatever the output said: stopped, with the last lines.
TEST_F(ServiceStart, OnlyACleanEndHandsOverAndAPageNotOpenedIsToldOnItsOwn) {
  const std::string notOpenedLine =
      "Vessaro could not open the show-control page in a browser: xdg-open is not installed. "
      "It is served at http://127.0.0.1:4321/";
  struct Case {
    int status;
    bool pageOpened;
  };
  for (const Case c : {Case{0, true}, Case{0, false}, Case{3, false}, Case{1, true}}) {
    SCOPED_TRACE(std::to_string(c.status) + (c.pageOpened ? " opened" : " not opened"));
    notOpened.clear();
    ends.clear();
    install.setLaunchScript("echo 'Vessaro is already running at http://127.0.0.1:4321/'\n" +
                            (c.pageOpened ? "" : "echo '" + notOpenedLine + "' >&2\n") + "exit " +
                            std::to_string(c.status) + "\n");
    services->startServices();
    ASSERT_TRUE(runUntilExitHandled());
    desktop.drainMainQueue();
    EXPECT_EQ(notOpened,
              c.pageOpened ? std::vector<std::string>{} : std::vector<std::string>{notOpenedLine});
    ASSERT_EQ(ends.size(), 1u);
    if (c.status == 0) {
      EXPECT_EQ(services->state(), State::adopted);
      EXPECT_EQ(ends[0].kind, Kind::handedOver);
    } else {
      EXPECT_EQ(services->state(), State::stopped);
      EXPECT_EQ(ends[0].kind, Kind::failed);
      EXPECT_EQ(ends[0].lastLines, "Vessaro is already running at http://127.0.0.1:4321/" +
                                       (c.pageOpened ? "" : "\n" + notOpenedLine));
    }
  }
}

TEST_F(ServiceStart, WhileNothingRunsEitherWayInStartsTheSupervisedServices) {
  const std::vector<std::function<void()>> ways = {
      [&] { services->startServices(); },
      [&] { services->openShowControl(); },
  };
  install.setLaunchScript("printf 'up\\n'\n" + waitForFile("go") + "exit 0\n");
  for (std::size_t i = 0; i < ways.size(); ++i) {
    SCOPED_TRACE(i);
    std::filesystem::remove(dataDir() / "go");
    states.clear();
    ways[i]();
    EXPECT_EQ(states, std::vector<State>{State::starting});
    ASSERT_NE(child(), nullptr);
    EXPECT_TRUE(child()->isRunning());
    touch("go");
    ASSERT_TRUE(runUntilExitHandled());
    EXPECT_EQ(services->state(), State::stopped);
  }
}

TEST_F(ServiceStart, AMissingRuntimeIsToldAndALaterStartTriesAgain) {
  const auto runtime = paths().nodeBinary;
  std::filesystem::rename(runtime, runtime.string() + ".away");
  const auto expected = services->node({})->launch();
  ASSERT_FALSE(expected);

  services->startServices();
  EXPECT_EQ(states, (std::vector<State>{State::starting, State::stopped}));
  EXPECT_EQ(child(), nullptr);
  EXPECT_EQ(couldNotStart, std::vector<std::string>{expected.error().description});
  desktop.runFor(std::chrono::milliseconds(100));
  EXPECT_TRUE(ends.empty());  // no exit handling for a run that never started
  EXPECT_EQ(services->state(), State::stopped);

  std::filesystem::rename(runtime.string() + ".away", runtime);
  install.setLaunchScript("printf 'Vessaro is running\\n'\n" + waitForFile("go"));
  services->startServices();
  EXPECT_EQ(services->state(), State::starting);
  ASSERT_NE(child(), nullptr);
  ASSERT_TRUE(runUntilState(State::running));
  EXPECT_EQ(couldNotStart.size(), 1u);
}

// Callbacks of a run outlive the services that are gone: they neither log nor touch them.
TEST_F(ServiceStart, OutputAfterTheServicesAreGoneIsNotLogged) {
  install.setLaunchScript("printf 'before\\n'\n" + waitForFile("go") +
                          "printf 'after\\n'\ntouch \"$HALVEXO_DATA_DIR/done\"\nexit 2\n");
  services->startServices();
  ASSERT_TRUE(waitForLog("before\n"));
  const int pid = child()->processIdentifier();

  services.reset();
  touch("go");
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(dataDir() / "done"); }));
  ASSERT_TRUE(waitFor([&] { return !processExists(pid); }));
  desktop.runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(log(), "before\n");
  EXPECT_TRUE(ends.empty());
  EXPECT_TRUE(states == std::vector<State>{State::starting});
}

}  // namespace
}  // namespace vessaro::testing
