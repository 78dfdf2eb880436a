#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/app_delegate.h"
#include "shell/controller_services_fixture.h"

namespace vessaro::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The first copy serves until dataDir/end appears; every later copy (show control) records
// itself in dataDir/copies and ends at once.
const std::string servingScript =
    "if mkdir \"$HALVEXO_DATA_DIR/serving\" 2>/dev/null; then\n"
    "  printf 'Vessaro is running\\n'\n" +
    waitForFile("end") +
    "else\n"
    "  echo copy >> \"$HALVEXO_DATA_DIR/copies\"\n"
    "fi\n"
    "exit 0\n";

// Where no tray shows the status menu, a window holds it.
class MenuWindow : public SupervisionTest {
 protected:
  void launch(bool trayThere) {
    desktop.statusItemShown = trayThere;
    install.setLaunchScript(servingScript);
    desktop.run();
    ASSERT_TRUE(desktop.runUntil([&] { return state() == titleRunning; }));
  }
  void TearDown() override {
    touch("end");
    SupervisionTest::TearDown();
  }
  FakeDesktop::FakeStatusItem& item() { return *desktop.lastStatusItem; }
  int windowShows() const {
    return static_cast<int>(
        std::count(desktop.events.begin(), desktop.events.end(), "window:show"));
  }
  int noTrayNotices() const {
    int count = 0;
    for (const auto& shown : desktop.notifications) {
      count += shown.summary == "Vessaro runs without a tray icon";
    }
    return count;
  }
  // Second copies started for show control, once they have had time to record themselves.
  std::size_t showControlCopies() {
    desktop.runFor(300ms);
    return lineCount(dataDir() / "copies");
  }
  void reopen() { EXPECT_FALSE(app().applicationShouldHandleReopen(false)); }
};

TEST_F(MenuWindow, WithoutATrayTheWindowShowsTheStatusMenuAtTheEndOfTheGraceTime) {
  launch(false);
  desktop.advance(missingTrayGrace - 1ms);
  EXPECT_FALSE(desktop.menuWindowShown);
  EXPECT_EQ(noTrayNotices(), 0);

  desktop.advance(1ms);
  ASSERT_TRUE(desktop.menuWindowShown);
  EXPECT_EQ(desktop.menuWindowTitle, "Vessaro");
  // The tray's own menu model, so texts, order, enabled states and actions are the same.
  EXPECT_EQ(desktop.menuWindowMenu, item().menu);
  ASSERT_EQ(noTrayNotices(), 1);
  EXPECT_EQ(desktop.notifications[0].body,
            "This desktop shows no system tray, so Vessaro shows its menu in a window; the show "
            "services run all the same. Closing the window only hides it: open Vessaro again to "
            "bring it back. A tray extension for the desktop (on GNOME, AppIndicator support) "
            "gives Vessaro its icon instead.");

  // Opening Vessaro again brings the window back; it does not open show control.
  reopen();
  reopen();
  EXPECT_EQ(windowShows(), 3);
  EXPECT_EQ(showControlCopies(), 0u);
  desktop.advance(60s);
  EXPECT_EQ(noTrayNotices(), 1);
  EXPECT_EQ(windowShows(), 3) << "the window is not forced up again";
}

TEST_F(MenuWindow, OpenedAgainBeforeTheGraceTimeTheWindowShowsAtOnce) {
  launch(false);
  reopen();
  EXPECT_TRUE(desktop.menuWindowShown);
  EXPECT_EQ(showControlCopies(), 0u);
}

// A tray host that comes later takes over: the window closes, and from then on opening Vessaro
// again opens show control, as it does where a tray was there from the start.
TEST_F(MenuWindow, ATrayThatAppearsTakesOverFromTheWindow) {
  struct Case {
    const char* what;
    std::chrono::milliseconds trayAfter;
  };
  for (const Case c : {Case{"before the grace time ends", 3s}, Case{"after it", 20s}}) {
    SCOPED_TRACE(c.what);
    FakeDesktop desk;
    install.configure(desk);
    auto launched = install.makeController(desk);
    desk.statusItemShown = false;
    install.setLaunchScript(waitForFile("end") + "exit 0\n");
    desk.run();
    launched->applicationShouldHandleReopen(false);
    ASSERT_TRUE(desk.menuWindowShown);
    desk.advance(c.trayAfter);
    desk.lastStatusItem->setShown(true);
    EXPECT_FALSE(desk.menuWindowShown);
    desk.advance(60s);
    EXPECT_FALSE(desk.menuWindowShown) << "the grace time's end leaves the tray to it";
    int notices = 0;
    for (const auto& shown : desk.notifications)
      notices += shown.summary.find("tray") != std::string::npos;
    EXPECT_EQ(notices, c.trayAfter < missingTrayGrace ? 0 : 1);
    touch("end");
    desk.runUntil([&] { return !launched->servicesPart().holdsChild(); });
    fs::remove(dataDir() / "end");
    desk.setDelegate(nullptr);
  }
}

TEST_F(MenuWindow, WithATrayNothingChangesAndOpeningAgainOpensShowControl) {
  launch(true);
  desktop.advance(60s);
  reopen();
  EXPECT_EQ(showControlCopies(), 1u);
  EXPECT_EQ(windowShows(), 0);
  EXPECT_EQ(noTrayNotices(), 0);

  // A tray that goes away (a panel restarting) does not push the window up by itself; opening
  // Vessaro again while it is gone shows the window, and its return closes it.
  item().setShown(false);
  EXPECT_EQ(windowShows(), 0);
  reopen();
  EXPECT_TRUE(desktop.menuWindowShown);
  EXPECT_EQ(showControlCopies(), 1u);
  item().setShown(true);
  EXPECT_FALSE(desktop.menuWindowShown);
}

TEST_F(MenuWindow, OnceAQuitIsDecidedTheWindowDoesNotShow) {
  launch(false);
  app().applicationWillTerminate();  // the quit is decided
  reopen();
  desktop.advance(60s);
  EXPECT_EQ(windowShows(), 0);
}

}  // namespace
}  // namespace vessaro::testing
