/*
 * Checks the accessibility watch through the whole controller. A check that finds the trust writes
 * a marker file; one that does not shows the system prompt or, when the marker exists, the
 * re-enable alert, and a timer then polls until the trust appears and a restart is offered. Time
 * is moved by advance() and alerts take their answers from alertAnswers, so a test sets the trust
 * and the answers before it moves the time or drains the main queue. Some tests use the fixture's
 * desktop and controller, others build a pair for each case.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "permissions/permission_texts.h"
#include "support/controller_fixture.h"
#include "support/recorded_alerts.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace vessaro {
namespace {

using namespace std::chrono_literals;
using testing::Access;
using testing::FakeDesktop;

constexpr int firstButton = platform::alertFirstButtonReturn;
constexpr int secondButton = platform::alertSecondButtonReturn;

// The texts of the build's own desktop; their wording is checked in permission_texts_test.
const auto& texts = permissionTexts;
// Held as std::string so that they can be joined to "alert:" when the desktop's events are
// compared.
const std::string reenableMessage(texts.reenableMessage);
const std::string restartMessage(texts.restartMessage);

class AccessibilityWatchTest : public testing::ControllerFixture {
 protected:
  // Its presence decides what a check without trust shows: the prompt when it is absent, the
  // re-enable alert when it is there.
  std::filesystem::path marker() const { return dataDir() / "accessibility-granted"; }
  void check() { Access::checkAccessibility(*controller); }
  std::size_t alertCount(const std::string& message) const {
    return testing::alertCount(desktop, message);
  }
};

TEST_F(AccessibilityWatchTest, TrustedWritesAnEmptyMarkerAndAsksNothing) {
  // The second pass first puts 17 bytes in the marker, so the size of 0 expected below shows that
  // an existing file is emptied and not just left as it is.
  for (const bool markerHeldBytes : {false, true}) {
    SCOPED_TRACE(markerHeldBytes ? "marker held bytes" : "no marker");
    if (markerHeldBytes) testing::writeFile(marker(), "left from before\n");
    desktop.trusted = true;

    check();

    ASSERT_TRUE(std::filesystem::is_regular_file(marker()));
    EXPECT_EQ(std::filesystem::file_size(marker()), 0u);
    EXPECT_TRUE(desktop.events.empty());
    EXPECT_EQ(desktop.trustPrompts, 0);
    EXPECT_EQ(desktop.activeTimerCount(), 0u);
    EXPECT_FALSE(Access::accessibilityPolls(*controller));
    std::filesystem::remove(marker());
  }
}

// A pipe in place of the marker used to block the launch for ever in open().
TEST_F(AccessibilityWatchTest, AMarkerThatIsNotARegularFileIsLeftAloneAndReportedOnce) {
  // The target of the link case: a write that followed the link would change this text.
  const auto outside = install.root() / "outside.txt";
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
         // Both halves are needed: the link itself must still be there, and its target must have
         // kept its text.
         return std::filesystem::is_symlink(marker()) &&
                testing::readFile(outside) == "not the marker";
       }},
      {"a folder", [&] { std::filesystem::create_directories(marker() / "x"); },
       [&] { return std::filesystem::is_directory(marker() / "x"); }},
  };
  desktop.trusted = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    desktop.alerts.clear();
    controller = install.makeController(desktop);  // each run reports once
    c.make();
    // Opening a pipe for writing normally waits until something reads from it, so the checks run
    // under a helper that tells whether they come back without a reader. There are two checks
    // against the one alert expected below, which shows that a second refusal in the same run
    // stays silent.
    ASSERT_TRUE(testing::returnsWithoutAReader(marker(), [&] {
      check();
      check();
    }));
    // The alert is shown from the main queue, so it is not recorded before this call.
    desktop.drainMainQueue();
    EXPECT_TRUE(c.unchanged());
    ASSERT_EQ(desktop.alerts.size(), 1u);
    EXPECT_EQ(desktop.alerts[0].alert.messageText, "Vessaro cannot write accessibility-granted");
    // remove_all, since the folder case holds a subfolder and a plain remove fails on a folder
    // that is not empty.
    std::filesystem::remove_all(marker());
  }
}

TEST_F(AccessibilityWatchTest, FirstLaunchPromptsThenPollsEveryTwoSecondsUntilTrusted) {
  check();

  EXPECT_EQ(desktop.events, (std::vector<std::string>{"prompt"}));
  EXPECT_TRUE(desktop.alerts.empty());
  EXPECT_EQ(desktop.activeTimerCount(), 1u);
  EXPECT_FALSE(std::filesystem::exists(marker()));

  // Ticks at 2, 4 and 6 seconds find no trust and do nothing.
  desktop.advance(6s);
  EXPECT_EQ(desktop.events.size(), 1u);
  EXPECT_EQ(desktop.activeTimerCount(), 1u);

  // The trust arrives at 6.5 s; the next tick is at 8.0 s, not before.
  desktop.advance(500ms);
  desktop.trusted = true;
  // Set before the time moves, because the alert opens and is answered inside advance().
  desktop.alertAnswers = {secondButton};
  // 6 s + 500 ms + 1499 ms = 7.999 s, one millisecond short of the tick at 8 s. The 1 ms further
  // down reaches it.
  desktop.advance(1499ms);
  EXPECT_TRUE(desktop.alerts.empty());
  EXPECT_FALSE(std::filesystem::exists(marker()));
  desktop.advance(1ms);

  ASSERT_EQ(desktop.alerts.size(), 1u);
  EXPECT_EQ(desktop.events,
            (std::vector<std::string>{"prompt", "activate", "alert:" + restartMessage}));
  // The tick that saw the trust wrote the marker as well as offering the restart, so a later run
  // without trust would get the re-enable alert.
  EXPECT_TRUE(std::filesystem::is_regular_file(marker()));
  EXPECT_EQ(desktop.activeTimerCount(), 0u);
  EXPECT_FALSE(Access::accessibilityPolls(*controller));
}

TEST_F(AccessibilityWatchTest, FirstTickComesTwoSecondsAfterTheCheck) {
  check();
  // The trust is there from the start of the wait, so nothing but the time of the first tick holds
  // the alert back.
  desktop.trusted = true;
  desktop.alertAnswers = {secondButton};

  desktop.advance(1999ms);
  EXPECT_TRUE(desktop.alerts.empty());
  desktop.advance(1ms);
  EXPECT_EQ(desktop.alerts.size(), 1u);
}

TEST_F(AccessibilityWatchTest, RestartPromptTextsAndNoSecondPromptAfterLater) {
  check();
  desktop.trusted = true;
  // The timer must already be stopped while the prompt is open.
  std::size_t timersDuringPrompt = 99;
  // The count is taken while the alert is open. Had the alert not opened, 99 would remain and the
  // check for 0 below would fail.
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

  // "Later": no restart, and the watch is over for this run, even if the trust comes and goes.
  desktop.advance(10s);
  desktop.trusted = false;
  // Ten seconds span five polling periods, so a timer left running would have ticked both without
  // the trust and after its return.
  desktop.advance(10s);
  desktop.trusted = true;
  desktop.advance(10s);
  EXPECT_EQ(alertCount(restartMessage), 1u);
  EXPECT_EQ(desktop.terminateRequests, 0);
  EXPECT_FALSE(Access::relaunchAfterQuit(*controller));
}

TEST_F(AccessibilityWatchTest, MarkerPresentShowsTheReenableAlertInsteadOfThePrompt) {
  struct Case {
    const char* name;
    int answer;
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {"open settings", firstButton, {install.paths().accessibilityPane}},
      {"later", secondButton, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A desktop and controller for each case, so that recorded alerts, opened addresses and timers
    // start from nothing.
    FakeDesktop desk;
    install.configure(desk);
    auto watcher = install.makeController(desk);
    // The marker has to exist before the check, which chooses between the prompt and the alert by
    // it.
    testing::writeFile(marker(), "");
    desk.alertAnswers = {c.answer};
    // The alert runs before any timer is made.
    std::size_t timersDuringAlert = 99;
    desk.duringAlert = [&](const platform::Alert&) { timersDuringAlert = desk.activeTimerCount(); };

    Access::checkAccessibility(*watcher);
    // The answer is what starts the poll: no timer exists while the alert is open, and one exists
    // after this drain, whichever button was chosen.
    desk.drainMainQueue();

    ASSERT_EQ(desk.alerts.size(), 1u);
    const auto& alert = desk.alerts.front();
    EXPECT_EQ(alert.alert.messageText, reenableMessage);
    EXPECT_EQ(alert.alert.informativeText, texts.reenableInformative);
    EXPECT_EQ(alert.alert.buttons, (std::vector<std::string>{std::string(texts.reenableOpenButton),
                                                             std::string(texts.laterButton)}));
    EXPECT_TRUE(alert.broughtToFront);
    EXPECT_EQ(desk.trustPrompts, 0);
    EXPECT_EQ(desk.openedURLs, c.opened);
    EXPECT_EQ(timersDuringAlert, 0u);
    EXPECT_EQ(desk.activeTimerCount(), 1u);

    // The watch runs all the same and offers the restart once the trust is given again.
    desk.trusted = true;
    // A new script for the restart offer, which opens at the tick two seconds after the re-enable
    // alert was answered.
    desk.alertAnswers = {secondButton};
    desk.advance(2s);
    ASSERT_EQ(desk.alerts.size(), 2u);
    EXPECT_EQ(desk.alerts.back().alert.messageText, restartMessage);
    watcher.reset();
  }
}

TEST_F(AccessibilityWatchTest, CheckingAgainReplacesTheTickingTimer) {
  check();
  desktop.advance(1500ms);
  check();
  EXPECT_EQ(desktop.activeTimerCount(), 1u);
  // A check made while the poll runs prompts again; it does not just let the old timer go on.
  EXPECT_EQ(desktop.trustPrompts, 2);

  // The old timer would have ticked at 2.0 s; only the new one, due at 3.5 s, ticks.
  desktop.trusted = true;
  desktop.alertAnswers = {secondButton};
  // 1500 ms + 1999 ms = 3.499 s: past the old timer's tick at 2 s and one millisecond short of the
  // new one's.
  desktop.advance(1999ms);
  EXPECT_TRUE(desktop.alerts.empty());
  desktop.advance(1ms);
  EXPECT_EQ(desktop.alerts.size(), 1u);
  desktop.advance(10s);
  EXPECT_EQ(desktop.alerts.size(), 1u);
}

TEST_F(AccessibilityWatchTest, OldTimerCannotTickInsideTheReenableAlert) {
  check();
  // Written between the two checks: the first finds no marker, so it prompts and starts a timer,
  // and the second goes to the re-enable alert while that timer still exists.
  testing::writeFile(marker(), "");
  // A desktop whose modal loop runs timers: the trust arrives while the alert is open.
  bool nested = false;
  desktop.duringAlert = [&](const platform::Alert& alert) {
    // The time is moved in the first re-enable alert alone; the restart offer at the end also
    // comes through this callback and must not move it again.
    if (nested || alert.messageText != reenableMessage) return;
    nested = true;
    desktop.trusted = true;
    // Five seconds cover the old timer's ticks at 2 s and 4 s. If it still ran, the restart offer
    // would open inside this alert and the count of 0 below would be 1.
    desktop.advance(5s);
  };
  desktop.alertAnswers = {secondButton, secondButton, secondButton};

  check();
  desktop.drainMainQueue();
  EXPECT_EQ(alertCount(reenableMessage), 1u);
  EXPECT_EQ(alertCount(restartMessage), 0u);
  // The poll begun by the answer makes its first tick here and finds the trust given during the
  // alert.
  desktop.advance(2s);

  EXPECT_EQ(alertCount(restartMessage), 1u);
  EXPECT_EQ(desktop.activeTimerCount(), 0u);
}

TEST_F(AccessibilityWatchTest, TrustedCheckLeavesATickingTimerAlone) {
  check();
  desktop.trusted = true;
  // A check that finds the trust writes the marker and leaves the state of the watch alone.
  // Stopping the timer here would lose the restart offer, which comes from the poll.
  check();
  EXPECT_EQ(desktop.activeTimerCount(), 1u);
  EXPECT_TRUE(desktop.alerts.empty());

  // Its next tick sees the trust and offers the restart.
  desktop.alertAnswers = {secondButton};
  desktop.advance(2s);
  EXPECT_EQ(alertCount(restartMessage), 1u);
  EXPECT_EQ(desktop.activeTimerCount(), 0u);
}

TEST_F(AccessibilityWatchTest, MarkerThatCannotBeWrittenIsWrittenAtTheNextSighting) {
  // A copy for the cases to capture. In this test it hides the fixture's dataDir(), which marker()
  // still calls.
  const auto dataDir = install.paths().dataDir;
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
    FakeDesktop desk;
    install.configure(desk);
    auto watcher = install.makeController(desk);
    // The folder goes after the controller is made, so it is the marker's write during the check
    // that fails.
    c.block();

    // Seen trusted at once: nothing is said about the failed write.
    desk.trusted = true;
    Access::checkAccessibility(*watcher);
    EXPECT_TRUE(desk.events.empty());
    EXPECT_FALSE(std::filesystem::is_regular_file(marker()));

    // Seen trusted by the poll: the restart prompt comes all the same, with no other message.
    desk.trusted = false;
    // With no marker on disk this check prompts and polls as on a first launch. The tick then
    // fails to write the marker too, which must not hold back the restart offer.
    Access::checkAccessibility(*watcher);
    desk.trusted = true;
    desk.alertAnswers = {secondButton};
    desk.advance(2s);
    ASSERT_FALSE(desk.alerts.empty());
    EXPECT_EQ(desk.alerts.back().alert.messageText, restartMessage);
    EXPECT_FALSE(std::filesystem::is_regular_file(marker()));

    c.unblock();
    // No timer is needed for this: a plain check with the trust present tries the write again.
    Access::checkAccessibility(*watcher);
    EXPECT_TRUE(std::filesystem::is_regular_file(marker()));
    EXPECT_EQ(std::filesystem::file_size(marker()), 0u);
  }
}

// The watch's alerts are answered later, from the main queue. A check that comes while the
// re-enable alert is open is left to that alert (no second alert, one timer).
TEST_F(AccessibilityWatchTest, ACheckWhileTheReenableAlertIsOpenIsLeftToIt) {
  testing::writeFile(marker(), "");
  bool checkedInside = false;
  desktop.duringAlert = [&](const platform::Alert& alert) {
    // Lets the inner check run once, and for this alert alone, so that the callback cannot go on
    // calling itself.
    if (alert.messageText != reenableMessage || checkedInside) return;
    checkedInside = true;
    // The watch is still waiting for the answer to the open alert, so this check adds nothing.
    // That one answer then opens the page and starts the poll.
    check();  // the person chooses Permissions again
  };
  // The second answer is there for a second alert that must not come; with it the page would be
  // opened twice.
  desktop.alertAnswers = {firstButton, firstButton};

  check();
  desktop.drainMainQueue();

  EXPECT_TRUE(checkedInside);
  EXPECT_EQ(alertCount(reenableMessage), 1u);
  EXPECT_EQ(desktop.openedURLs, std::vector<std::string>{install.paths().accessibilityPane});
  EXPECT_EQ(desktop.activeTimerCount(), 1u);
}

// A quit decided while one of the watch's alerts is open: its answer opens nothing, restarts
// nothing and starts no poll.
TEST_F(AccessibilityWatchTest, AnAnswerAfterTheQuitWasDecidedDoesNothing) {
  const struct {
    const char* what;
    bool markerBefore;
    bool trusted;
    std::function<void(AppDelegate&, FakeDesktop&)> open;
  } cases[] = {
      {"permissions look good", false, true,
       [](AppDelegate& c, FakeDesktop&) { c.openPermissions(); }},
      {"re-enable", true, false,
       [](AppDelegate& c, FakeDesktop&) { Access::checkAccessibility(c); }},
      {"restart offer", false, false,
       [](AppDelegate& c, FakeDesktop& d) {
         // This alert needs a poll first: the check prompts, the trust arrives, and the tick at 2
         // s opens the offer.
         Access::checkAccessibility(c);
         d.trusted = true;
         d.advance(2s);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDesktop desk;
    install.configure(desk);
    auto watcher = install.makeController(desk);
    // The cases share one data folder. A marker left behind would turn the prompt that the restart
    // case begins with into the re-enable alert.
    std::filesystem::remove_all(marker());
    if (c.markerBefore) testing::writeFile(marker(), "");
    desk.trusted = c.trusted;
    // The quit is decided while the alert is open, so the answer reaches a program that is already
    // ending.
    desk.duringAlert = [&](const platform::Alert&) { desk.terminate(); };
    // The answer that would open the settings or restart, so one that was still acted on would
    // show in the checks below.
    desk.alertAnswers = {firstButton};

    c.open(*watcher, desk);
    desk.drainMainQueue();

    ASSERT_TRUE(desk.ended);
    EXPECT_EQ(desk.alerts.size(), 1u);
    EXPECT_TRUE(desk.openedURLs.empty());
    // The one request is the quit made inside the alert; a restart must not add another.
    EXPECT_EQ(desk.terminateRequests, 1);
    EXPECT_FALSE(Access::relaunchAfterQuit(*watcher));
    EXPECT_EQ(desk.activeTimerCount(), 0u);
    watcher.reset();
  }
}

TEST_F(AccessibilityWatchTest, PollStopsWithTheController) {
  check();
  ASSERT_EQ(desktop.activeTimerCount(), 1u);
  // Destroying the controller has to stop the timer, or a later tick would call into an object
  // that is gone.
  controller.reset();
  EXPECT_EQ(desktop.activeTimerCount(), 0u);
  desktop.trusted = true;
  desktop.advance(10s);
  EXPECT_TRUE(desktop.alerts.empty());
  EXPECT_FALSE(std::filesystem::exists(marker()));
}

}  // namespace
}  // namespace vessaro
