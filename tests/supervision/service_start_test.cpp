#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "supervision/supervision_fixture.h"

namespace vessaro::testing {
namespace {

using ServiceStart = SupervisionTest;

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
  Access::startServices(app());
  EXPECT_EQ(state(), titleStarting);
  ASSERT_NE(launcher(), nullptr);
  EXPECT_TRUE(launcher()->isRunning());
  EXPECT_EQ(launcher()->arguments(), std::vector<std::string>{install.paths().launchScript});

  ASSERT_TRUE(desktop.runUntil([&] { return state() == titleRunning; }));
  EXPECT_EQ(log(), "Vessaro is running\n");
  touch("go");
  ASSERT_TRUE(runUntilExitHandled());
  EXPECT_EQ(titles, (std::vector<std::string>{titleStarting, titleRunning, titleStopped}));
  EXPECT_TRUE(desktop.alerts.empty());
}

// Every way in while a child serves starts an unsupervised second copy, and nothing else.
TEST_F(ServiceStart, EveryCommandWhileRunningStartsASecondCopyOnly) {
  install.setLaunchScript(servingScript);
  Access::startServices(app());
  ASSERT_TRUE(desktop.runUntil([&] { return state() == titleRunning; }));
  const auto supervised = launcher();
  const auto shownBefore = titles;

  const std::vector<std::function<void()>> commands = {
      [&] { Access::startServices(app()); },
      [&] { app().openShowControl(); },
      [&] { app().startFromMenu(); },
      [&] { EXPECT_FALSE(app().applicationShouldHandleReopen(false)); },
      [&] { EXPECT_FALSE(app().applicationShouldHandleReopen(true)); },
  };
  for (std::size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(i);
    commands[i]();
    ASSERT_TRUE(waitFor([&] { return startsRecorded(dataDir()).size() == i + 2; }));
    EXPECT_EQ(launcher(), supervised);
    EXPECT_TRUE(supervised->isRunning());
  }
  desktop.runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(startsRecorded(dataDir()), std::vector<std::string>(6, "start 0"));
  EXPECT_EQ(titles, shownBefore);
  EXPECT_EQ(log(), "Vessaro is running\n");  // the copies' output is not captured
  EXPECT_TRUE(desktop.alerts.empty());
}

// Show control comes from a second copy; one that cannot start, or that ends saying it could not
// open the page, is reported with its own words, which say where the page is served.
TEST_F(ServiceStart, ASecondCopyThatCannotBringUpShowControlIsReported) {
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
  Access::startServices(app());
  ASSERT_TRUE(desktop.runUntil([&] { return state() == titleRunning; }));
  const auto supervised = launcher();
  const auto shownBefore = titles;

  app().openShowControl();
  ASSERT_TRUE(desktop.runUntil([&] { return desktop.alerts.size() == 1; }));
  EXPECT_EQ(desktop.alerts[0].alert.messageText, "Vessaro could not open show control");
  EXPECT_EQ(desktop.alerts[0].alert.informativeText,
            "Vessaro could not open the show-control page in a browser: xdg-open ended with "
            "status 3.");
  EXPECT_TRUE(desktop.alerts[0].broughtToFront);

  const auto runtime = install.paths().nodeBinary;
  std::filesystem::rename(runtime, runtime.string() + ".away");
  const auto cannotStart = Access::node(app(), {})->launch();
  ASSERT_FALSE(cannotStart);
  app().openShowControl();
  std::filesystem::rename(runtime.string() + ".away", runtime);
  ASSERT_EQ(desktop.alerts.size(), 2u);
  EXPECT_EQ(desktop.alerts[1].alert.messageText, "Vessaro could not open show control");
  EXPECT_EQ(desktop.alerts[1].alert.informativeText, cannotStart.error().description);

  // The supervised services are not touched, and their log holds none of the copies' words.
  EXPECT_EQ(launcher(), supervised);
  EXPECT_TRUE(supervised->isRunning());
  EXPECT_EQ(titles, shownBefore);
  EXPECT_EQ(log(), "Vessaro is running\n");

  // Once a quit is decided, a copy's failure shows nothing.
  app().openShowControl();
  app().applicationWillTerminate();  // the quit is decided
  desktop.runFor(std::chrono::milliseconds(1000));
  EXPECT_EQ(desktop.alerts.size(), 2u);
}

// A copy that hands over to another serving copy ends with status 0: that copy serves, and
// the state is Running; a page it could not open is its own alert, the line as written. Any
// other status is a failure, whatever the output said: Stopped, and the stopped alert.
TEST_F(ServiceStart, OnlyACleanEndHandsOverAndAPageNotOpenedIsToldOnItsOwn) {
  const std::string notOpened =
      "Vessaro could not open the show-control page in a browser: xdg-open is not installed. "
      "It is served at http://127.0.0.1:4321/";
  struct Case {
    int status;
    bool pageOpened;
  };
  for (const Case c : {Case{0, true}, Case{0, false}, Case{3, false}, Case{1, true}}) {
    SCOPED_TRACE(std::to_string(c.status) + (c.pageOpened ? " opened" : " not opened"));
    desktop.alerts.clear();
    install.setLaunchScript("echo 'Vessaro is already running at http://127.0.0.1:4321/'\n" +
                            (c.pageOpened ? "" : "echo '" + notOpened + "' >&2\n") + "exit " +
                            std::to_string(c.status) + "\n");
    Access::startServices(app());
    ASSERT_TRUE(runUntilExitHandled());
    desktop.drainMainQueue();
    std::vector<std::pair<std::string, std::string>> alerts;
    for (const auto& shown : desktop.alerts) {
      alerts.emplace_back(shown.alert.messageText, shown.alert.informativeText);
    }
    std::vector<std::pair<std::string, std::string>> expected;
    if (!c.pageOpened) expected.emplace_back("Vessaro could not open show control", notOpened);
    if (c.status == 0) {
      EXPECT_EQ(state(), titleRunning);
      EXPECT_TRUE(Access::servicesAdopted(app()));
    } else {
      EXPECT_EQ(state(), titleStopped);
      EXPECT_FALSE(Access::servicesAdopted(app()));
      expected.emplace_back("Vessaro stopped",
                            "Vessaro is already running at http://127.0.0.1:4321/" +
                                (c.pageOpened ? "" : "\n" + notOpened));
    }
    EXPECT_EQ(alerts, expected);
  }
}

TEST_F(ServiceStart, WhileNothingRunsEveryCommandStartsTheSupervisedServices) {
  const std::vector<std::function<void()>> commands = {
      [&] { app().openShowControl(); },
      [&] { app().startFromMenu(); },
      [&] { EXPECT_FALSE(app().applicationShouldHandleReopen(false)); },
      [&] { EXPECT_FALSE(app().applicationShouldHandleReopen(true)); },
  };
  install.setLaunchScript("printf 'up\\n'\n" + waitForFile("go") + "exit 0\n");
  for (std::size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(i);
    std::filesystem::remove(dataDir() / "go");
    titles.clear();
    commands[i]();
    EXPECT_EQ(titles, std::vector<std::string>{titleStarting});
    ASSERT_NE(launcher(), nullptr);
    EXPECT_TRUE(launcher()->isRunning());
    touch("go");
    ASSERT_TRUE(runUntilExitHandled());
    EXPECT_EQ(state(), titleStopped);
  }
}

TEST_F(ServiceStart, AMissingRuntimeShowsCouldNotStartAndALaterStartTriesAgain) {
  const auto runtime = install.paths().nodeBinary;
  std::filesystem::rename(runtime, runtime.string() + ".away");
  const auto expected = Access::node(app(), {})->launch();
  ASSERT_FALSE(expected);

  Access::startServices(app());
  EXPECT_EQ(titles, (std::vector<std::string>{titleStarting, titleStopped}));
  EXPECT_EQ(launcher(), nullptr);
  ASSERT_EQ(desktop.alerts.size(), 1u);
  EXPECT_EQ(desktop.alerts[0].alert.messageText, "Vessaro could not start");
  EXPECT_EQ(desktop.alerts[0].alert.informativeText, expected.error().description);
  EXPECT_TRUE(desktop.alerts[0].alert.buttons.empty());
  EXPECT_TRUE(desktop.alerts[0].broughtToFront);
  desktop.runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(desktop.alerts.size(), 1u);  // no exit handling for a run that never started
  EXPECT_EQ(state(), titleStopped);

  std::filesystem::rename(runtime.string() + ".away", runtime);
  install.setLaunchScript("printf 'Vessaro is running\\n'\n" + waitForFile("go"));
  Access::startServices(app());
  EXPECT_EQ(state(), titleStarting);
  ASSERT_NE(launcher(), nullptr);
  ASSERT_TRUE(desktop.runUntil([&] { return state() == titleRunning; }));
}

// Callbacks of a run outlive a controller that is gone: they neither log nor touch it.
TEST_F(ServiceStart, OutputAfterTheControllerIsGoneIsNotLogged) {
  install.setLaunchScript("printf 'before\\n'\n" + waitForFile("go") +
                          "printf 'after\\n'\ntouch \"$HALVEXO_DATA_DIR/done\"\nexit 2\n");
  Access::startServices(app());
  ASSERT_TRUE(waitForLog("before\n"));
  const int pid = launcher()->processIdentifier();

  controller.reset();
  touch("go");
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(dataDir() / "done"); }));
  ASSERT_TRUE(waitFor([&] { return !processExists(pid); }));
  desktop.runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(log(), "before\n");
  EXPECT_TRUE(desktop.alerts.empty());
}

}  // namespace
}  // namespace vessaro::testing
