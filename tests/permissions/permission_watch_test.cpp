#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "permissions/permission_texts.h"
#include "permissions/permission_watch.h"
#include "permissions/permission_watch_part.h"
#include "support/fake_desktop.h"
#include "support/temp_dir.h"

namespace vessaro {
namespace {

using namespace std::chrono_literals;
using State = PermissionWatch::State;
constexpr int firstButton = platform::alertFirstButtonReturn;
constexpr int secondButton = platform::alertSecondButtonReturn;
const auto& texts = permissionTexts;

using testing::PermissionWatchPart;

TEST_F(PermissionWatchPart, TheTrustSeenByThePollOffersARestartAnsweredAsAnEvent) {
  holdAlerts = true;
  const struct {
    const char* what;
    int answer;
    std::vector<std::string> asked;
  } cases[] = {
      {"restart now", firstButton, {"alert:" + std::string(texts.restartMessage), "restart"}},
      {"later", secondButton, {"alert:" + std::string(texts.restartMessage)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    asked.clear();
    std::filesystem::remove(marker());
    desktop.trusted = false;
    watch->checkAccessibility();
    EXPECT_EQ(watch->state(), State::watching);
    EXPECT_EQ(desktop.activeTimerCount(), 1u);

    desktop.trusted = true;
    desktop.advance(2s);
    EXPECT_EQ(watch->state(), State::offeringRestart);
    EXPECT_TRUE(std::filesystem::is_regular_file(marker()));
    EXPECT_EQ(desktop.activeTimerCount(), 0u);
    ASSERT_EQ(openAlerts.size(), 1u);

    answerAlert(c.answer);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(watch->state(), State::unwatched);
  }
}

TEST_F(PermissionWatchPart, TheReenableAlertStartsThePollOnlyOnceAnswered) {
  holdAlerts = true;
  for (const int answer : {firstButton, secondButton}) {
    SCOPED_TRACE(answer);
    remake();
    PermissionWatch& part = *watch;
    desktop.openedURLs.clear();
    testing::writeFile(marker(), "");
    part.checkAccessibility();
    EXPECT_EQ(part.state(), State::prompting);
    EXPECT_EQ(desktop.activeTimerCount(), 0u);
    EXPECT_EQ(desktop.trustPrompts, 0);

    answerAlert(answer);
    EXPECT_EQ(part.state(), State::watching);
    EXPECT_EQ(desktop.activeTimerCount(), 1u);
    EXPECT_EQ(desktop.openedURLs, answer == firstButton
                                      ? std::vector<std::string>{"help#accessibility"}
                                      : std::vector<std::string>{});
  }
}

// A quit decided while an alert is open: the answer that still comes does nothing.
TEST_F(PermissionWatchPart, AnswersAfterCloseDoNothing) {
  holdAlerts = true;
  testing::writeFile(marker(), "");
  watch->checkAccessibility();  // the re-enable alert
  desktop.trusted = true;
  watch->openPermissions();  // "permissions look good"
  ASSERT_EQ(openAlerts.size(), 2u);
  watch->close();
  answerAlert(firstButton);
  answerAlert(firstButton);
  EXPECT_EQ(watch->state(), State::closed);
  EXPECT_TRUE(desktop.openedURLs.empty());
  EXPECT_EQ(desktop.activeTimerCount(), 0u);
  EXPECT_EQ(asked.size(), 2u);  // the two alerts, nothing after
}

}  // namespace
}  // namespace vessaro
