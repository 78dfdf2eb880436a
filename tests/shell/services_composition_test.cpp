#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controller_services_fixture.h"
#include "shell/app_delegate.h"
#include "support/child_processes.h"
#include "support/fake_desktop.h"
#include "support/fixture_script.h"
#include "support/recorded_alerts.h"
#include "support/special_files.h"
#include "support/temp_dir.h"
#include "support/test_install.h"

namespace vessaro::testing {
namespace {

const std::string fallbackText =
    "The show services stopped. Choose Start Show Services to try again.";

// A launched controller on a throw-away installation, read as the person sees it: the state
// line (every title it shows, in order), the alerts and the notices. Only the controller's
// public interface is used; the show services are read through its read-only part.
class ServicesComposition : public SupervisionTest {
 protected:
  ServicesComposition() { desktop.allowsKeyPresses = true; }  // no word from the permission

  // The launch starts the show services with the script set by then.
  void launch() { controller->applicationDidFinishLaunching(); }
  bool launched() const { return desktop.lastStatusItem != nullptr; }

  const ShowServices& services() const { return controller->servicesPart(); }
  bool runUntilState(const std::string& line) {
    return desktop.runUntil([&] { return state() == line; });
  }
};

// How each end of the show services is told: the state line, and an alert for a failure, with
// its last lines or, without any, what to do.
TEST_F(ServicesComposition, EachEndIsToldByTheStateLineAndAFailureByAnAlert) {
  const struct {
    const char* what;
    std::string script;
    std::vector<std::string> titles;
    std::optional<std::string> alertText;
    std::vector<std::string> notices;
  } cases[] = {
      {"announced, then a clean end of their own",
       "printf 'Vessaro is running\\n'\nexit 0\n",
       {titleRunning, titleStopped},
       std::nullopt,
       {"The show services stopped"}},
      {"handed over to another copy",
       "printf 'already running\\n'\nexit 0\n",
       {titleRunning, titleRunning},
       std::nullopt,
       {}},
      {"a failure with last lines",
       "printf 'one\\ntwo\\nthree\\nfour\\n'\nexit 3\n",
       {titleStopped},
       "two\nthree\nfour",
       {}},
      {"a failure without a word", "exit 1\n", {titleStopped}, fallbackText, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    install.setLaunchScript(waitForFile("go") + c.script);
    std::filesystem::remove(dataDir() / "go");
    if (!launched()) {
      launch();
    } else {
      titles.clear();
      desktop.alerts.clear();
      desktop.notifications.clear();
      controller->startFromMenu();
    }
    EXPECT_EQ(state(), titleStarting);
    titles.clear();
    touch("go");
    ASSERT_TRUE(runUntilExitHandled());
    desktop.drainMainQueue();

    EXPECT_EQ(titles, c.titles);
    std::vector<std::string> notices;
    for (const auto& notification : desktop.notifications) notices.push_back(notification.summary);
    EXPECT_EQ(notices, c.notices);
    if (c.alertText) {
      ASSERT_EQ(desktop.alerts.size(), 1u);
      EXPECT_EQ(desktop.alerts[0].alert.messageText, "Vessaro stopped");
      EXPECT_EQ(desktop.alerts[0].alert.informativeText, *c.alertText);
      EXPECT_TRUE(desktop.alerts[0].alert.buttons.empty());
      EXPECT_TRUE(desktop.alerts[0].broughtToFront);
    } else {
      EXPECT_TRUE(desktop.alerts.empty());
    }
  }
}

TEST_F(ServicesComposition, ServicesThatCannotStartAreAnAlert) {
  const auto runtime = install.paths().nodeBinary;
  std::filesystem::rename(runtime, runtime.string() + ".away");
  launch();
  EXPECT_EQ(state(), titleStopped);
  ASSERT_EQ(desktop.alerts.size(), 1u);
  EXPECT_EQ(desktop.alerts[0].alert.messageText, "Vessaro could not start");
  EXPECT_NE(desktop.alerts[0].alert.informativeText.find(runtime.string()), std::string::npos)
      << desktop.alerts[0].alert.informativeText;
  EXPECT_TRUE(desktop.alerts[0].broughtToFront);
  std::filesystem::rename(runtime.string() + ".away", runtime);
}

// Every command while the services serve reaches them as "open show control" (a second copy),
// and while nothing runs, as a start.
TEST_F(ServicesComposition, EveryCommandReachesTheServices) {
  install.setLaunchScript(
      "echo start >> \"$HALVEXO_DATA_DIR/starts\"\n"
      "if mkdir \"$HALVEXO_DATA_DIR/serving\" 2>/dev/null; then\n"
      "  printf 'Vessaro is running\\n'\n  " +
      waitForFile("go") + "  rm -r \"$HALVEXO_DATA_DIR/serving\"\nfi\nexit 0\n");
  const auto starts = [&] { return lineCount(dataDir() / "starts"); };
  const std::vector<std::function<void()>> commands = {
      [&] { controller->openShowControl(); },
      [&] { controller->startFromMenu(); },
      [&] { EXPECT_FALSE(controller->applicationShouldHandleReopen(false)); },
      [&] { EXPECT_FALSE(controller->applicationShouldHandleReopen(true)); },
  };
  launch();
  ASSERT_TRUE(runUntilState(titleRunning));
  const auto supervised = services().supervisedChild();
  for (std::size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(i);
    commands[i]();
    ASSERT_TRUE(waitFor([&] { return starts() == i + 2; }));
    EXPECT_EQ(services().supervisedChild(), supervised);
  }
  touch("go");
  ASSERT_TRUE(runUntilExitHandled());
  std::filesystem::remove(dataDir() / "go");

  for (std::size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(i);
    titles.clear();
    commands[i]();
    EXPECT_EQ(titles, std::vector<std::string>{titleStarting});
    EXPECT_TRUE(services().ownChildRuns());
    ASSERT_TRUE(runUntilState(titleRunning));
    touch("go");
    ASSERT_TRUE(runUntilExitHandled());
    std::filesystem::remove(dataDir() / "go");
  }
  desktop.drainMainQueue();
  EXPECT_TRUE(desktop.alerts.empty());
}

// Show control that could not be opened is an alert; a new address is a notice, or a line on
// the console where the desktop shows no notices.
TEST_F(ServicesComposition, ShowControlNewsIsAnAlertOrANotice) {
  const std::string movedLine = "The show-control address changed to http://127.0.0.1:40001/.";
  const std::string notOpenedLine =
      "Vessaro could not open the show-control page in a browser: xdg-open is not installed.";
  install.setLaunchScript("printf '%s\\n' '" + movedLine + "'\nprintf 'Vessaro is running\\n'\n" +
                          "echo '" + notOpenedLine + "' >&2\n" + waitForFile("go") + "exit 0\n");
  for (const bool notices : {true, false}) {
    SCOPED_TRACE(notices);
    desktop.notificationService = notices;
    desktop.alerts.clear();
    desktop.consoleLines.clear();
    std::filesystem::remove(dataDir() / "go");
    if (!launched()) {
      launch();
    } else {
      controller->startFromMenu();
    }
    ASSERT_TRUE(desktop.runUntil([&] { return !desktop.alerts.empty(); }));
    desktop.drainMainQueue();
    EXPECT_EQ(alertsShown(desktop), (std::vector<std::pair<std::string, std::string>>{
                                        {"Vessaro could not open show control", notOpenedLine}}));
    EXPECT_TRUE(desktop.alerts[0].broughtToFront);
    if (notices) {
      ASSERT_EQ(desktop.notifications.size(), 1u);
      EXPECT_EQ(desktop.notifications[0].summary, "The show-control address changed");
      EXPECT_EQ(desktop.notifications[0].body, movedLine);
      EXPECT_TRUE(desktop.consoleLines.empty());
    } else {
      EXPECT_EQ(desktop.consoleLines, std::vector<std::string>{"Vessaro: " + movedLine});
    }
    touch("go");
    ASSERT_TRUE(runUntilExitHandled());
  }
}

// Something else where app.log goes is one alert that says what to do, however often the log
// meets it; so is a place of an older log that the rotation passes over each time.
TEST_F(ServicesComposition, ALogFileInTheWayIsToldOncePerRun) {
  const struct {
    const char* what;
    std::string place;
    std::string title;
  } cases[] = {
      {"a named pipe as app.log", "app.log", "Vessaro cannot write app.log"},
      {"a named pipe as app.log.2", "app.log.2", "Vessaro cannot use app.log.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : std::filesystem::directory_iterator(dataDir())) {
      std::filesystem::remove_all(entry.path());
    }
    desktop.alerts.clear();
    makeFifo(dataDir() / c.place);
    // Over three rotations' worth, in reads of their own.
    install.setLaunchScript("head -c 33554432 /dev/zero | tr '\\0' x\nexit 0\n");
    controller = install.makeController(desktop);  // a run of its own
    launch();
    ASSERT_TRUE(
        desktop.runUntil([&] { return !services().holdsChild(); }, std::chrono::minutes(2)));
    desktop.drainMainQueue();
    ASSERT_EQ(desktop.alerts.size(), 1u);
    EXPECT_EQ(desktop.alerts[0].alert.messageText, c.title);
    EXPECT_NE(desktop.alerts[0].alert.informativeText.find((dataDir() / c.place).string() +
                                                           " is a named pipe"),
              std::string::npos)
        << desktop.alerts[0].alert.informativeText;
    EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(dataDir() / c.place)));
  }
}

// Stands in for the desktop's own quit handling: it leaves the termination waiting for a reply.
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

// Once a quit is decided, the end of the services only lets the quit go on: no alert, and the
// state line keeps its last word.
TEST_F(ServicesComposition, WhileQuittingTheEndOnlyApprovesThePendingQuit) {
  for (const int status : {7, 0}) {
    SCOPED_TRACE(status);
    FakeDesktop quitDesktop;
    quitDesktop.allowsKeyPresses = true;
    install.configure(quitDesktop);
    std::filesystem::remove(dataDir() / "go");
    // The stop is accepted at once; the serving copy ends only once told.
    install.setLaunchScript(
        "[ \"$1\" = stop ] && exit 0\n"
        "printf 'Vessaro is running\\nalready running\\nlast words\\n'\n" +
        waitForFile("go") + "exit " + std::to_string(status) + "\n");
    auto quitter = install.makeController(quitDesktop);
    quitter->applicationDidFinishLaunching();
    WaitingGate gate;
    quitDesktop.setDelegate(&gate);
    const auto quitterState = [&] {
      return quitDesktop.lastStatusItem->menu->items().front()->title();
    };
    ASSERT_TRUE(quitDesktop.runUntil([&] { return quitterState() == titleRunning; }));

    quitDesktop.terminate();
    ASSERT_FALSE(quitDesktop.ended);
    // The controller's own gate is asked too, and the quit is decided by the accepted stop.
    ASSERT_EQ(quitter->applicationShouldTerminate(), platform::TerminateReply::later);
    ASSERT_TRUE(quitDesktop.runUntil([&] { return quitter->quitPart().quitting(); }));
    touch("go");
    ASSERT_TRUE(quitDesktop.runUntil([&] { return quitDesktop.ended; }));

    EXPECT_FALSE(quitter->servicesPart().holdsChild());
    EXPECT_EQ(quitterState(), titleRunning);  // keeps its last word
    EXPECT_TRUE(quitDesktop.alerts.empty());
    EXPECT_EQ(gate.willTerminate, 1);
    EXPECT_EQ(std::count(quitDesktop.events.begin(), quitDesktop.events.end(), "reply:true"), 1);
  }
}

}  // namespace
}  // namespace vessaro::testing
