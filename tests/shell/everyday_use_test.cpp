/*
 * Runs the launched program on a fake desktop, with a shell script as its show services, and
 * checks what the person sees: the log opened or refused, and the end of the services or a missing
 * tray told by notification, alert or console line. The script waits for a file named "end" in the
 * data directory, so a test ends the services by creating that file. The exit counts only once the
 * main queue has handled it, and the file must be gone before services that should keep running
 * are started again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/controller_services_fixture.h"

namespace vessaro::testing {
namespace {

namespace fs = std::filesystem;

// The status menu's everyday commands and the log.
using EverydayUse = LaunchedProgram;

TEST_F(EverydayUse, ShowLogOpensTheLogAndCreatesAMissingOneEmptyForTheOwnerOnly) {
  launch();
  // The script prints this line and then stays silent until "end" exists, so the log read next
  // cannot grow before it is compared.
  ASSERT_TRUE(waitForLog("Vessaro is running"));
  const std::string logged = log();
  desktop.choose(*entry("Show Log"));
  EXPECT_EQ(desktop.openedURLs.back(), "file://" + logFile().string());
  EXPECT_EQ(log(), logged);  // untouched

  fs::remove(logFile());
  desktop.choose(*entry("Show Log"));
  ASSERT_TRUE(fs::is_regular_file(logFile()));
  EXPECT_EQ(fs::file_size(logFile()), 0u);
  EXPECT_EQ(mode(logFile()), "0600");
  EXPECT_EQ(desktop.openedURLs.back(), "file://" + logFile().string());
  EXPECT_TRUE(desktop.alerts.empty());
}

TEST_F(EverydayUse, ShowLogRefusesWhatIsNotARegularFileAndSaysWhy) {
  launch();
  touch("end");
  ASSERT_TRUE(runUntilExitHandled());
  const auto opened = desktop.openedURLs.size();
  struct Case {
    std::string what;
    std::function<void()> make;
  };
  // Nothing creates this path except a program that follows the dangling link when it makes a
  // missing log; the last check of each case rules that out.
  const fs::path target = install.root() / "target";
  const Case cases[] = {
      {"a folder", [&] { fs::create_directory(logFile()); }},
      {"a link to nothing", [&] { fs::create_symlink(target, logFile()); }},
      // Without a reader, opening a pipe would wait for ever.
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(logFile().c_str(), 0600), 0); }},
  };
  for (const auto& [what, make] : cases) {
    SCOPED_TRACE(what);
    fs::remove_all(logFile());
    // Alerts are counted per case, while the opened URLs are compared with the count taken before
    // the loop.
    desktop.alerts.clear();
    make();
    desktop.choose(*entry("Show Log"));
    ASSERT_EQ(desktop.alerts.size(), 1u);
    EXPECT_EQ(desktop.alerts[0].alert.messageText, "Vessaro cannot show its log");
    EXPECT_NE(desktop.alerts[0].alert.informativeText.find(logFile().string()), std::string::npos)
        << desktop.alerts[0].alert.informativeText;
    EXPECT_EQ(desktop.openedURLs.size(), opened);
    EXPECT_FALSE(fs::exists(target));
  }
}

TEST_F(EverydayUse, AnUnaskedCleanEndIsNotifiedWithAWayToStartAgain) {
  launch();
  ASSERT_TRUE(desktop.runUntil([&] { return state() == titleRunning; }));
  touch("end");
  ASSERT_TRUE(runUntilExitHandled());
  EXPECT_TRUE(desktop.alerts.empty());
  ASSERT_EQ(desktop.notifications.size(), 1u);
  const auto& shown = desktop.notifications[0];
  EXPECT_EQ(shown.summary, "The show services stopped");
  EXPECT_EQ(shown.body,
            "They ended on their own with exit status 0; Vessaro did not ask them to stop.");
  ASSERT_EQ(shown.actions.size(), 1u);
  EXPECT_EQ(shown.actions[0].label, "Start Show Services");

  // Left in place, the file would let the restarted script end at once instead of waiting.
  fs::remove(dataDir() / "end");
  shown.actions[0].handler();
  EXPECT_EQ(state(), titleStarting);
  EXPECT_NE(launcher(), nullptr);
}

TEST_F(EverydayUse, NoNotificationForAnEndThatIsAlertedOrAskedFor) {
  // A failure has its alert.
  launch(3);
  touch("end");
  ASSERT_TRUE(runUntilExitHandled());
  EXPECT_EQ(desktop.alerts.size(), 1u);
  EXPECT_TRUE(desktop.notifications.empty());

  // An end after Vessaro's own accepted stop request was asked for: the import's, here.
  fs::remove(dataDir() / "end");
  // The stop call creates the file the serving copy waits for, so one accepted request also brings
  // about a clean exit with status 0. That is the same end the previous test sees notified, but
  // here it was asked for.
  install.setLaunchScript(
      "if [ \"$1\" = stop ]; then touch \"$HALVEXO_DATA_DIR/end\"; exit 0; fi\n"
      "printf 'Vessaro is running\\n'\n" +
      waitForFile("end") + "exit 0\n");
  app().startFromMenu();
  ASSERT_TRUE(desktop.runUntil([&] { return state() == titleRunning; }));
  const fs::path earlier = install.root() / "earlier";
  writeFile(earlier / "show.sqlite", "earlier db");
  desktop.panelAnswers.push_back({platform::modalResponseOK, earlier});
  app().importEarlier();
  // The stop's answer and the services' end reach the main queue in either order.
  ASSERT_TRUE(desktop.runUntil(
      [&] { return launcher() == nullptr && app().importPart().waitsForDelay(); }));
  EXPECT_TRUE(desktop.notifications.empty());
}

TEST_F(EverydayUse, WithoutANotificationServiceNothingIsShownAndNothingFails) {
  desktop.notificationService = false;
  launch();
  touch("end");
  ASSERT_TRUE(runUntilExitHandled());
  EXPECT_TRUE(desktop.notifications.empty());
  EXPECT_TRUE(desktop.alerts.empty());
  // The end of the services has no fallback on the console, unlike the notice about a missing
  // tray.
  EXPECT_TRUE(desktop.consoleLines.empty());
  EXPECT_EQ(state(), titleStopped);
}

TEST_F(EverydayUse, WithoutATrayItSaysSoOnceByNotificationOrElseOnTheConsole) {
  const std::string summary = "Vessaro runs without a tray icon";
  const std::string body =
      "This desktop shows no system tray, so Vessaro shows its menu in a window; the show "
      "services run all the same. Closing the window only hides it: open Vessaro again to bring "
      "it back. A tray extension for the desktop (on GNOME, AppIndicator support) gives Vessaro "
      "its icon instead.";
  struct Case {
    std::string what;
    bool hasButton;
    bool shown;
    bool trayLater;  // a tray host comes up within the grace time
    bool service;
    int notices;
    int consoleLines;
  };
  // The notice depends on both the button and the tray: without a button it comes even though the
  // item counts as shown.
  const Case cases[] = {
      {"a tray", true, true, false, true, 0, 0},
      {"no tray, notifications", true, false, false, true, 1, 0},
      {"no tray, no notifications", true, false, false, false, 0, 1},
      {"no button", false, true, false, true, 1, 0},
      {"a tray that comes up late", true, false, true, true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs its own desktop and controller, because the notice belongs to a launch. The
    // installation and its data directory are shared.
    FakeDesktop desk;
    install.configure(desk);
    desk.statusItemHasButton = c.hasButton;
    desk.statusItemShown = c.shown;
    desk.notificationService = c.service;
    auto launched = install.makeController(desk);
    install.setLaunchScript(waitForFile("end") + "exit 3\n");
    desk.run();
    // The tray is still missing five seconds after the launch and may appear only then. A notice
    // given within those five seconds would fail the late case, and one not given by the end of
    // the next sixty would fail the cases without a tray.
    desk.advance(std::chrono::seconds(5));
    if (c.trayLater) desk.lastStatusItem->shown = true;
    desk.advance(std::chrono::seconds(60));
    int notices = 0;
    // Each comparison adds 1 or 0, so notifications with another summary are not counted.
    for (const auto& shown : desk.notifications) notices += shown.summary == summary;
    EXPECT_EQ(notices, c.notices);
    EXPECT_EQ(desk.consoleLines.size(), static_cast<std::size_t>(c.consoleLines));
    if (c.consoleLines > 0) {
      EXPECT_EQ(desk.consoleLines[0], "Vessaro: " + summary + ". " + body);
    }
    if (c.notices > 0) {
      EXPECT_EQ(desk.notifications[0].body, body);
    }
    // The services must end and their exit be handled before the controller goes; removing the
    // file afterwards lets the next case's script wait again.
    touch("end");
    desk.runUntil([&] { return !launched->servicesPart().holdsChild(); });
    fs::remove(dataDir() / "end");
    // The controller is destroyed before the desktop, as it was declared later, so the desktop
    // must let go of its delegate first.
    desk.setDelegate(nullptr);
  }
}

}  // namespace
}  // namespace vessaro::testing
