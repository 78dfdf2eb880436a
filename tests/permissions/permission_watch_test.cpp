#include <gtest/gtest.h>

#include <algorithm>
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
#include "support/recorded_alerts.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace vessaro {
namespace {

using namespace std::chrono_literals;
using State = PermissionWatch::State;
constexpr int firstButton = platform::alertFirstButtonReturn;
constexpr int secondButton = platform::alertSecondButtonReturn;
const auto& texts = permissionTexts;

using testing::FakeDesktop;
using testing::PermissionWatchPart;

const std::string reenableMessage(texts.reenableMessage);
const std::string restartMessage(texts.restartMessage);

// A new run of the program on `folder`, seen from a desktop that has shown nothing yet.
void freshRun(PermissionWatchPart& p, const std::filesystem::path& folder) {
  p.desktop.events.clear();
  p.desktop.alerts.clear();
  p.desktop.openedURLs.clear();
  p.desktop.keyPressHelpShown = 0;
  p.desktop.alertAnswers.clear();
  p.desktop.duringAlert = nullptr;
  p.desktop.allowsKeyPresses = false;
  p.asked.clear();
  p.dataDir = folder;
  p.remake();
}

TEST_F(PermissionWatchPart, ThePermissionSeenByThePollOffersARestartAnsweredAsAnEvent) {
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
    desktop.allowsKeyPresses = false;
    watch->checkAccessibility();
    EXPECT_EQ(watch->state(), State::watching);
    EXPECT_EQ(desktop.activeTimerCount(), 1u);

    desktop.allowsKeyPresses = true;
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
    EXPECT_EQ(desktop.keyPressHelpShown, 0);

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
  desktop.allowsKeyPresses = true;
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

TEST_F(PermissionWatchPart, AllowedWritesAnEmptyMarkerAndAsksNothing) {
  for (const bool markerHeldBytes : {false, true}) {
    SCOPED_TRACE(markerHeldBytes ? "marker held bytes" : "no marker");
    if (markerHeldBytes) testing::writeFile(marker(), "left from before\n");
    desktop.allowsKeyPresses = true;

    watch->checkAccessibility();

    ASSERT_TRUE(std::filesystem::is_regular_file(marker()));
    EXPECT_EQ(std::filesystem::file_size(marker()), 0u);
    EXPECT_TRUE(desktop.events.empty());
    EXPECT_EQ(desktop.keyPressHelpShown, 0);
    EXPECT_EQ(desktop.activeTimerCount(), 0u);
    EXPECT_FALSE(watch->polls());
    std::filesystem::remove(marker());
  }
}

// A pipe in place of the marker used to block the launch for ever in open().
TEST_F(PermissionWatchPart, AMarkerThatIsNotARegularFileIsLeftAloneAndReportedOnce) {
  const auto outside = temp.path() / "outside.txt";
  testing::writeFile(outside, "not the marker");
  const struct {
    const char* what;
    std::function<void()> make;
    std::function<bool()> unchanged;
  } cases[] = {
      {"a named pipe", [&] { testing::makeFifo(marker()); },
       [&] { return std::filesystem::is_fifo(std::filesystem::symlink_status(marker())); }},
      {"a link", [&] { std::filesystem::create_symlink(outside, marker()); },
       [&] {
         return std::filesystem::is_symlink(marker()) &&
                testing::readFile(outside) == "not the marker";
       }},
      {"a folder", [&] { std::filesystem::create_directories(marker() / "x"); },
       [&] { return std::filesystem::is_directory(marker() / "x"); }},
  };
  desktop.allowsKeyPresses = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    asked.clear();
    c.make();
    ASSERT_TRUE(testing::returnsWithoutAReader(marker(), [&] {
      watch->checkAccessibility();
      watch->checkAccessibility();
    }));
    EXPECT_TRUE(c.unchanged());
    // Told each time; the host says it once.
    EXPECT_EQ(asked, (std::vector<std::string>(2, "refused:accessibility-granted")));
    EXPECT_TRUE(desktop.alerts.empty());
    std::filesystem::remove_all(marker());
  }
}

TEST_F(PermissionWatchPart, FirstLaunchPromptsThenPollsEveryTwoSecondsUntilAllowed) {
  watch->checkAccessibility();

  EXPECT_EQ(desktop.events, (std::vector<std::string>{"prompt"}));
  EXPECT_TRUE(desktop.alerts.empty());
  EXPECT_EQ(desktop.activeTimerCount(), 1u);
  EXPECT_FALSE(std::filesystem::exists(marker()));

  // Ticks at 2, 4 and 6 seconds find no permission and do nothing.
  desktop.advance(6s);
  EXPECT_EQ(desktop.events.size(), 1u);
  EXPECT_EQ(desktop.activeTimerCount(), 1u);

  // The permission arrives at 6.5 s; the next tick is at 8.0 s, not before.
  desktop.advance(500ms);
  desktop.allowsKeyPresses = true;
  desktop.alertAnswers = {secondButton};
  desktop.advance(1499ms);
  EXPECT_TRUE(desktop.alerts.empty());
  EXPECT_FALSE(std::filesystem::exists(marker()));
  desktop.advance(1ms);

  ASSERT_EQ(desktop.alerts.size(), 1u);
  EXPECT_EQ(desktop.events,
            (std::vector<std::string>{"prompt", "activate", "alert:" + restartMessage}));
  EXPECT_TRUE(std::filesystem::is_regular_file(marker()));
  EXPECT_EQ(desktop.activeTimerCount(), 0u);
  EXPECT_FALSE(watch->polls());
}

TEST_F(PermissionWatchPart, FirstTickComesTwoSecondsAfterTheCheck) {
  watch->checkAccessibility();
  desktop.allowsKeyPresses = true;
  desktop.alertAnswers = {secondButton};

  desktop.advance(1999ms);
  EXPECT_TRUE(desktop.alerts.empty());
  desktop.advance(1ms);
  EXPECT_EQ(desktop.alerts.size(), 1u);
}

TEST_F(PermissionWatchPart, RestartPromptTextsAndNoSecondPromptAfterLater) {
  watch->checkAccessibility();
  desktop.allowsKeyPresses = true;
  // The timer must already be stopped while the prompt is open.
  std::size_t timersDuringPrompt = 99;
  desktop.duringAlert = [&](const platform::Alert&) {
    timersDuringPrompt = desktop.activeTimerCount();
  };
  desktop.alertAnswers = {secondButton};
  desktop.advance(2s);

  ASSERT_EQ(desktop.alerts.size(), 1u);
  const auto& prompt = desktop.alerts.front();
  EXPECT_EQ(prompt.alert.messageText, restartMessage);
  EXPECT_EQ(prompt.alert.informativeText, texts.restartInformative);
  EXPECT_EQ(prompt.alert.buttons, (std::vector<std::string>{std::string(texts.restartNowButton),
                                                            std::string(texts.laterButton)}));
  EXPECT_TRUE(prompt.broughtToFront);
  EXPECT_EQ(timersDuringPrompt, 0u);

  // "Later": no restart, and the watch is over for this run, even if the permission comes and goes.
  desktop.advance(10s);
  desktop.allowsKeyPresses = false;
  desktop.advance(10s);
  desktop.allowsKeyPresses = true;
  desktop.advance(10s);
  EXPECT_EQ(testing::alertCount(desktop, restartMessage), 1u);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "restart"), 0);
}

TEST_F(PermissionWatchPart, MarkerPresentShowsTheReenableAlertInsteadOfThePrompt) {
  struct Case {
    const char* name;
    int answer;
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {"open settings", firstButton, {testing::accessibilityPane}},
      {"later", secondButton, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshRun(*this, temp.path());
    FakeDesktop& desk = desktop;
    testing::writeFile(marker(), "");
    desk.alertAnswers = {c.answer};
    // The alert runs before any timer is made.
    std::size_t timersDuringAlert = 99;
    desk.duringAlert = [&](const platform::Alert&) { timersDuringAlert = desk.activeTimerCount(); };

    watch->checkAccessibility();
    desk.drainMainQueue();

    ASSERT_EQ(desk.alerts.size(), 1u);
    const auto& alert = desk.alerts.front();
    EXPECT_EQ(alert.alert.messageText, reenableMessage);
    EXPECT_EQ(alert.alert.informativeText, texts.reenableInformative);
    EXPECT_EQ(alert.alert.buttons, (std::vector<std::string>{std::string(texts.reenableOpenButton),
                                                             std::string(texts.laterButton)}));
    EXPECT_TRUE(alert.broughtToFront);
    EXPECT_EQ(desk.keyPressHelpShown, 0);
    EXPECT_EQ(desk.openedURLs, c.opened);
    EXPECT_EQ(timersDuringAlert, 0u);
    EXPECT_EQ(desk.activeTimerCount(), 1u);

    // The watch runs all the same and offers the restart once the permission is given again.
    desk.allowsKeyPresses = true;
    desk.alertAnswers = {secondButton};
    desk.advance(2s);
    ASSERT_EQ(desk.alerts.size(), 2u);
    EXPECT_EQ(desk.alerts.back().alert.messageText, restartMessage);
  }
}

TEST_F(PermissionWatchPart, CheckingAgainReplacesTheTickingTimer) {
  watch->checkAccessibility();
  desktop.advance(1500ms);
  watch->checkAccessibility();
  EXPECT_EQ(desktop.activeTimerCount(), 1u);
  EXPECT_EQ(desktop.keyPressHelpShown, 2);

  // The old timer would have ticked at 2.0 s; only the new one, due at 3.5 s, ticks.
  desktop.allowsKeyPresses = true;
  desktop.alertAnswers = {secondButton};
  desktop.advance(1999ms);
  EXPECT_TRUE(desktop.alerts.empty());
  desktop.advance(1ms);
  EXPECT_EQ(desktop.alerts.size(), 1u);
  desktop.advance(10s);
  EXPECT_EQ(desktop.alerts.size(), 1u);
}

TEST_F(PermissionWatchPart, OldTimerCannotTickInsideTheReenableAlert) {
  watch->checkAccessibility();
  testing::writeFile(marker(), "");
  // A desktop whose modal loop runs timers: the permission arrives while the alert is open.
  bool nested = false;
  desktop.duringAlert = [&](const platform::Alert& alert) {
    if (nested || alert.messageText != reenableMessage) return;
    nested = true;
    desktop.allowsKeyPresses = true;
    desktop.advance(5s);
  };
  desktop.alertAnswers = {secondButton, secondButton, secondButton};

  watch->checkAccessibility();
  desktop.drainMainQueue();
  EXPECT_EQ(testing::alertCount(desktop, reenableMessage), 1u);
  EXPECT_EQ(testing::alertCount(desktop, restartMessage), 0u);
  desktop.advance(2s);

  EXPECT_EQ(testing::alertCount(desktop, restartMessage), 1u);
  EXPECT_EQ(desktop.activeTimerCount(), 0u);
}

TEST_F(PermissionWatchPart, AllowedCheckLeavesATickingTimerAlone) {
  watch->checkAccessibility();
  desktop.allowsKeyPresses = true;
  watch->checkAccessibility();
  EXPECT_EQ(desktop.activeTimerCount(), 1u);
  EXPECT_TRUE(desktop.alerts.empty());

  // Its next tick sees the permission and offers the restart.
  desktop.alertAnswers = {secondButton};
  desktop.advance(2s);
  EXPECT_EQ(testing::alertCount(desktop, restartMessage), 1u);
  EXPECT_EQ(desktop.activeTimerCount(), 0u);
}

TEST_F(PermissionWatchPart, MarkerThatCannotBeWrittenIsWrittenAtTheNextSighting) {
  const auto dataDir = temp.path() / "data";
  struct Case {
    const char* name;
    std::function<void()> block;
    std::function<void()> unblock;
  };
  const Case cases[] = {
      {"data folder missing", [&] { std::filesystem::remove_all(dataDir); },
       [&] { std::filesystem::create_directories(dataDir); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(dataDir);
    std::filesystem::remove_all(marker());
    freshRun(*this, dataDir);
    FakeDesktop& desk = desktop;
    c.block();

    // Allowed at once: nothing is said about the failed write.
    desk.allowsKeyPresses = true;
    watch->checkAccessibility();
    EXPECT_TRUE(desk.events.empty());
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(std::filesystem::is_regular_file(marker()));

    // Allowed when the poll looks: the restart prompt comes all the same, with no other message.
    desk.allowsKeyPresses = false;
    watch->checkAccessibility();
    desk.allowsKeyPresses = true;
    desk.alertAnswers = {secondButton};
    desk.advance(2s);
    ASSERT_FALSE(desk.alerts.empty());
    EXPECT_EQ(desk.alerts.back().alert.messageText, restartMessage);
    EXPECT_FALSE(std::filesystem::is_regular_file(marker()));

    c.unblock();
    watch->checkAccessibility();
    EXPECT_TRUE(std::filesystem::is_regular_file(marker()));
    EXPECT_EQ(std::filesystem::file_size(marker()), 0u);
  }
}

// The watch's alerts are answered later, from the main queue. A check that comes while the
// re-enable alert is open is left to that alert (no second alert, one timer).
TEST_F(PermissionWatchPart, ACheckWhileTheReenableAlertIsOpenIsLeftToIt) {
  testing::writeFile(marker(), "");
  bool checkedInside = false;
  desktop.duringAlert = [&](const platform::Alert& alert) {
    if (alert.messageText != reenableMessage || checkedInside) return;
    checkedInside = true;
    watch->checkAccessibility();  // the person chooses Permissions again
  };
  desktop.alertAnswers = {firstButton, firstButton};

  watch->checkAccessibility();
  desktop.drainMainQueue();

  EXPECT_TRUE(checkedInside);
  EXPECT_EQ(testing::alertCount(desktop, reenableMessage), 1u);
  EXPECT_EQ(desktop.openedURLs, std::vector<std::string>{testing::accessibilityPane});
  EXPECT_EQ(desktop.activeTimerCount(), 1u);
}

TEST_F(PermissionWatchPart, PollStopsWithTheWatch) {
  watch->checkAccessibility();
  ASSERT_EQ(desktop.activeTimerCount(), 1u);
  watch.reset();
  EXPECT_EQ(desktop.activeTimerCount(), 0u);
  desktop.allowsKeyPresses = true;
  desktop.advance(10s);
  EXPECT_TRUE(desktop.alerts.empty());
  EXPECT_FALSE(std::filesystem::exists(marker()));
}

}  // namespace
}  // namespace vessaro
