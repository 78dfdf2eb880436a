/*
 * Checks what the menu command does on a permission watch that stands alone, without the
 * controller. With key presses allowed it confirms this and then opens the automation page;
 * without them the marker file decides between the key-press help and the re-enable alert, and a
 * poll follows. The fixture acts as the watch's host and passes alerts to the fake desktop, whose
 * list of events shows the order in which things happened.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "permissions/permission_texts.h"
#include "permissions/permission_watch_part.h"
#include "support/temp_dir.h"

namespace vessaro {
namespace {

using namespace std::chrono_literals;
using testing::accessibilityPane;
using testing::automationPane;

// The menu command, on the watch alone.
class PermissionCheckTest : public testing::PermissionWatchPart {
 protected:
  // The form in which the desktop's events note an opened address: "help#automation" becomes
  // "open:help#automation".
  std::string open(const std::string& address) const { return "open:" + address; }
};

TEST_F(PermissionCheckTest, AllowedConfirmsThenOpensAutomationAfterTheAlertCloses) {
  desktop.allowsKeyPresses = true;
  // Starts with an entry so that the check for an empty list below fails if the alert did not
  // open.
  std::vector<std::string> openedWhileAlertOpen{"not run"};
  // Copies the list while the alert is open; the page may be added to it only after the answer.
  desktop.duringAlert = [&](const platform::Alert&) { openedWhileAlertOpen = desktop.openedURLs; };

  watch->openPermissions();
  desktop.drainMainQueue();

  ASSERT_EQ(desktop.alerts.size(), 1u);
  const auto& alert = desktop.alerts.front();
  EXPECT_EQ(alert.alert.messageText, permissionTexts.goodMessage);
  EXPECT_EQ(alert.alert.informativeText, permissionTexts.goodInformative);
  EXPECT_TRUE(alert.alert.buttons.empty());
  EXPECT_TRUE(alert.broughtToFront);
  EXPECT_TRUE(openedWhileAlertOpen.empty());
  EXPECT_EQ(desktop.events, (std::vector<std::string>{
                                "activate", "alert:" + std::string(permissionTexts.goodMessage),
                                open(automationPane)}));
  EXPECT_EQ(desktop.activeTimerCount(), 0u);
  EXPECT_EQ(desktop.keyPressHelpShown, 0);
}

TEST_F(PermissionCheckTest, MissingWithoutMarkerOpensTheHelpPageOnceAndWatches) {
  watch->openPermissions();

  // The desktop's key-press help is the help page itself: it is not opened a second time.
  EXPECT_EQ(desktop.events, (std::vector<std::string>{"prompt"}));
  EXPECT_TRUE(desktop.alerts.empty());
  EXPECT_EQ(desktop.activeTimerCount(), 1u);

  desktop.allowsKeyPresses = true;
  desktop.alertAnswers = {platform::alertSecondButtonReturn};
  // One millisecond short of the first tick, which comes two seconds after the command.
  desktop.advance(1999ms);
  EXPECT_TRUE(desktop.alerts.empty());
  desktop.advance(1ms);
  ASSERT_EQ(desktop.alerts.size(), 1u);
  EXPECT_EQ(desktop.alerts.front().alert.messageText, permissionTexts.restartMessage);
}

TEST_F(PermissionCheckTest, MissingWithMarkerOpensAccessibilityThenTheReenableAlert) {
  testing::writeFile(marker(), "");
  desktop.alertAnswers = {platform::alertFirstButtonReturn};

  watch->openPermissions();
  desktop.drainMainQueue();

  // The page is opened twice: by the command itself before the alert, and again by the alert's
  // first button.
  EXPECT_EQ(desktop.events,
            (std::vector<std::string>{open(accessibilityPane), "activate",
                                      "alert:" + std::string(permissionTexts.reenableMessage),
                                      open(accessibilityPane)}));
  EXPECT_EQ(desktop.keyPressHelpShown, 0);
  EXPECT_EQ(desktop.activeTimerCount(), 1u);
}

TEST_F(PermissionCheckTest, ChosenTwiceWhileMissingLeavesOneTimer) {
  watch->openPermissions();
  desktop.advance(1s);
  watch->openPermissions();

  EXPECT_EQ(desktop.activeTimerCount(), 1u);
  // Choosing the command again shows the help again, though the timer is replaced and not added
  // to.
  EXPECT_EQ(desktop.keyPressHelpShown, 2);
}

}  // namespace
}  // namespace vessaro
