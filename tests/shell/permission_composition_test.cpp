#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "permissions/permission_texts.h"
#include "support/child_processes.h"
#include "support/controller_fixture.h"
#include "support/fake_desktop.h"
#include "support/recorded_alerts.h"
#include "support/special_files.h"
#include "support/temp_dir.h"
#include "support/test_install.h"

namespace vessaro {
namespace {

using namespace std::chrono_literals;
using testing::FakeDesktop;

std::string helpPage() {
  std::ifstream in(std::filesystem::path(VESSARO_SOURCE_DIR) / "resources/help/permissions.html");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Words that only make sense to someone on the other desktop.
const std::regex otherDesktopWords(R"(\b(macOS|Mac|System Settings|Applications|Apple)\b)",
                                   std::regex::icase);

void collectMenuTitles(const platform::Menu& menu, std::vector<std::string>& into) {
  for (const auto& item : menu.items()) {
    into.push_back(item->title());
    if (item->submenu()) collectMenuTitles(*item->submenu(), into);
  }
}

// The permission watch in the program: the launch's check and the menu command reach it, and
// what it announces becomes alerts that the person sees one at a time.
class PermissionCompositionTest : public testing::ControllerFixture {
 protected:
  PermissionCompositionTest()
      : ControllerFixture({.prepare = [](testing::TestInstall& install, FakeDesktop&) {
          install.setLaunchScript("exit 0\n");
        }}) {}
  // The launch, with services that end at once: the menus are built and the permission checked.
  void launch() {
    desktop.run();
    ASSERT_TRUE(desktop.runUntil([&] { return !app().servicesPart().holdsChild(); }));
    desktop.drainMainQueue();
  }
  std::filesystem::path marker() const { return dataDir() / "accessibility-granted"; }
};

// What a person reads of the permission, on the same program.
using PermissionTextsShown = PermissionCompositionTest;

// Everything a person reads about the permission on Linux, gathered as they would meet it: the
// menus, the three alerts and the help page.
TEST_F(PermissionTextsShown, NothingShownOnLinuxNamesTheOtherDesktop) {
  desktop.allowsKeyPresses = true;
  launch();  // menus built, services started and ended, permission seen (marker written)
  app().openPermissions();  // "Permissions look good"
  desktop.drainMainQueue();
  desktop.allowsKeyPresses = false;
  desktop.alertAnswers = {platform::alertSecondButtonReturn, platform::alertSecondButtonReturn};
  app().openPermissions();  // the re-enable alert: the marker is there
  desktop.drainMainQueue();
  desktop.allowsKeyPresses = true;
  desktop.advance(2s);  // the restart prompt
  ASSERT_EQ(desktop.alerts.size(), 3u);

  std::vector<std::string> shown;
  collectMenuTitles(*desktop.mainMenu, shown);
  collectMenuTitles(*desktop.lastStatusItem->menu, shown);
  for (const auto& recorded : desktop.alerts) {
    shown.push_back(recorded.alert.messageText);
    shown.push_back(recorded.alert.informativeText);
    shown.insert(shown.end(), recorded.alert.buttons.begin(), recorded.alert.buttons.end());
  }
  shown.push_back(helpPage());
  EXPECT_NE(std::find(shown.begin(), shown.end(), std::string(linuxPermissionTexts.menuEntry)),
            shown.end());
  for (const auto& text : shown) {
    std::smatch found;
    EXPECT_FALSE(std::regex_search(text, found, otherDesktopWords))
        << "\"" << found.str() << "\" in: " << text.substr(0, 200);
  }
}

// Tried at the launch and again when the poll sees the permission: said once in the run.
TEST_F(PermissionCompositionTest, AMarkerThatIsNotARegularFileIsReportedOnce) {
  testing::makeFifo(marker());
  desktop.allowsKeyPresses = true;
  launch();
  desktop.allowsKeyPresses = false;
  desktop.alertAnswers = {platform::alertSecondButtonReturn, platform::alertSecondButtonReturn};
  app().openPermissions();  // the re-enable alert: something is there
  desktop.drainMainQueue();
  desktop.allowsKeyPresses = true;
  desktop.advance(2s);  // the restart offer
  desktop.drainMainQueue();
  EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(marker())));
  EXPECT_EQ(testing::alertCount(desktop, "Vessaro cannot write accessibility-granted"), 1u);
  EXPECT_EQ(testing::alertCount(desktop, std::string(permissionTexts.restartMessage)), 1u);
}

// A quit decided while one of the watch's alerts is open: its answer opens nothing, restarts
// nothing and starts no poll.
TEST_F(PermissionCompositionTest, AnAnswerAfterTheQuitWasDecidedDoesNothing) {
  const std::string pane = install.paths().accessibilityPane;
  const struct {
    const char* what;
    bool markerBefore;
    bool allowsKeyPresses;
    bool offer;                       // the permission comes while the poll runs
    std::vector<std::string> opened;  // by the command, before the alert
  } cases[] = {
      {"permissions look good", false, true, false, {}},
      {"re-enable", true, false, false, {pane}},
      {"restart offer", false, false, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDesktop desk;
    install.configure(desk);
    auto watcher = install.makeController(desk);
    std::filesystem::remove_all(marker());
    if (c.markerBefore) testing::writeFile(marker(), "");
    desk.allowsKeyPresses = c.allowsKeyPresses;
    desk.duringAlert = [&](const platform::Alert&) { desk.terminate(); };
    desk.alertAnswers = {platform::alertFirstButtonReturn};

    watcher->openPermissions();
    if (c.offer) {
      desk.allowsKeyPresses = true;
      desk.advance(2s);
    }
    desk.drainMainQueue();

    ASSERT_TRUE(desk.ended);
    EXPECT_EQ(desk.alerts.size(), 1u);
    EXPECT_EQ(desk.openedURLs, c.opened);
    EXPECT_EQ(desk.terminateRequests, 1);
    EXPECT_FALSE(watcher->quitPart().relaunchAfterQuit());
    EXPECT_EQ(desk.activeTimerCount(), 0u);
    watcher.reset();
  }
}

}  // namespace
}  // namespace vessaro
