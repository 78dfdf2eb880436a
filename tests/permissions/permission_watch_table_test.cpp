/*
 * Checks the permission watch as a state machine, in two halves. A table first gives the next
 * state and the effect for each pair of state and event. Whole runs on the fake desktop then hold
 * an alert open, let something else happen and answer it last, comparing the final state, the
 * requests made to the host, the opened pages and the poll. The state lives in the watch, so each
 * run begins with a new one from remake().
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "permissions/permission_texts.h"
#include "permissions/permission_watch.h"
#include "permissions/permission_watch_part.h"
#include "support/transition_table.h"

namespace vessaro {
namespace {

using State = PermissionWatch::State;
using Event = PermissionWatch::Event;
using Effect = PermissionWatch::Effect;
using testing::PermissionWatchPart;
using namespace std::chrono_literals;
constexpr int firstButton = platform::alertFirstButtonReturn;
constexpr int secondButton = platform::alertSecondButtonReturn;
const std::string reenableAlert = "alert:" + std::string(permissionTexts.reenableMessage);
const std::string restartAlert = "alert:" + std::string(permissionTexts.restartMessage);

// Every (state, event) pair: where it leads and what it does, or that it is ignored (x).
TEST(PermissionWatchLifeCycle, EveryStateAndEvent) {
  using Row = std::optional<std::pair<State, Effect>>;
  // An empty row means the event is ignored. That differs from a row with Effect::none, where the
  // event is accepted but nothing is done, as for a missing permission found while already
  // prompting.
  const Row x;
  const auto to = [](State state, Effect effect) { return Row{{state, effect}}; };
  // This order is the column order of the table: a new event needs a new column in each state's
  // row.
  const std::vector<Event> events = {Event::checkedGranted,  Event::checkedMissing,
                                     Event::promptAnswered,  Event::tickGranted,
                                     Event::restartAnswered, Event::close};
  // Shared by the four states that can still be closed. A closed watch ignores all six events, so
  // nothing leads out of it.
  const Row closes = to(State::closed, Effect::none);
  // One column per event, in the order above.
  const std::vector<std::pair<State, std::vector<Row>>> expected = {
      {State::unwatched,
       {to(State::unwatched, Effect::writeMarker), to(State::prompting, Effect::prompt), x, x, x,
        closes}},
      {State::prompting,
       {to(State::prompting, Effect::writeMarker), to(State::prompting, Effect::none),
        to(State::watching, Effect::watch), x, x, closes}},
      {State::watching,
       {to(State::watching, Effect::writeMarker), to(State::prompting, Effect::prompt), x,
        to(State::offeringRestart, Effect::offerRestart), x, closes}},
      {State::offeringRestart,
       {to(State::offeringRestart, Effect::writeMarker), to(State::prompting, Effect::prompt), x, x,
        to(State::unwatched, Effect::none), closes}},
      {State::closed, {x, x, x, x, x, x}},
  };
  // Finding the permission in a check writes the marker without a change of state, while finding
  // it missing during the poll or the restart offer leads back to prompting. There the answer to
  // the old offer is ignored, which the last run below relies on.
  testing::expectTransitions<PermissionWatch>(events, expected);
}

using PermissionWatchAnswers = PermissionWatchPart;

// The answers of the watch's two alerts come back as events: what the watch asks of its host
// and of the desktop once the person has answered, after what happened while the alert was
// open.
TEST_F(PermissionWatchAnswers, EachAnswerAfterWhatCameMeanwhile) {
  const struct {
    const char* what;
    bool markerBefore;  // the re-enable alert, rather than the desktop's prompt
    // Runs between the check and the answer, and may be null. In the restart cases it also brings
    // up the alert that is then answered.
    std::function<void(PermissionWatchPart&)> meanwhile;
    int answer;  // to the oldest alert held open
    State to;
    std::vector<std::string> asked;
    std::vector<std::string> opened;
    bool polls;
  } cases[] = {
      {"re-enable, open the page: the page opens and the poll starts",
       true,
       nullptr,
       firstButton,
       State::watching,
       {reenableAlert},
       {testing::accessibilityPane},
       true},
      {"re-enable, later: the poll starts all the same",
       true,
       nullptr,
       secondButton,
       State::watching,
       {reenableAlert},
       {},
       true},
      {"re-enable answered after a quit was decided: nothing opens, no poll",
       true,
       [](PermissionWatchPart& p) { p.watch->close(); },
       firstButton,
       State::closed,
       {reenableAlert},
       {},
       false},
      {"restart now: the restart is asked for",
       false,
       [](PermissionWatchPart& p) {
         // Without a marker the check makes the desktop prompt, which leaves no alert held, and
         // the poll starts at once. Allowing key presses and moving two seconds gives the tick
         // that opens the restart offer.
         p.desktop.allowsKeyPresses = true;
         p.desktop.advance(2s);
       },
       firstButton,
       State::unwatched,
       {restartAlert, "restart"},
       {},
       false},
      {"restart later: nothing more in this run",
       false,
       [](PermissionWatchPart& p) {
         p.desktop.allowsKeyPresses = true;
         p.desktop.advance(2s);
       },
       secondButton,
       State::unwatched,
       {restartAlert},
       {},
       false},
      {"restart now after a quit was decided: no restart",
       false,
       [](PermissionWatchPart& p) {
         p.desktop.allowsKeyPresses = true;
         p.desktop.advance(2s);
         p.watch->close();
       },
       firstButton,
       State::closed,
       {restartAlert},
       {},
       false},
      {"restart now after the permission went again: no restart, the new alert asks for it",
       false,
       [](PermissionWatchPart& p) {
         p.desktop.allowsKeyPresses = true;
         p.desktop.advance(2s);
         p.desktop.allowsKeyPresses = false;
         // The tick before wrote the marker, so this check asks with the re-enable alert while the
         // restart offer is still open. The answer goes to the offer, the older of the two; the
         // new alert stays unanswered, so no poll runs.
         p.watch->checkAccessibility();
       },
       firstButton,
       State::prompting,
       {restartAlert, reenableAlert},
       {},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The runs share one folder, and a tick that finds the permission writes the marker there.
    std::filesystem::remove(marker());
    if (c.markerBefore) testing::writeFile(marker(), "");
    desktop.allowsKeyPresses = false;
    desktop.openedURLs.clear();
    asked.clear();
    // A run may end with an alert still open, as the last one does. Its callback belongs to the
    // old watch and must not be taken for the next run's oldest alert.
    openAlerts.clear();
    holdAlerts = true;
    remake();

    watch->checkAccessibility();
    if (c.meanwhile) c.meanwhile(*this);
    // Also drains the main queue, so what the answer sets off has happened before the checks
    // below.
    answerAlert(c.answer);

    EXPECT_EQ(watch->state(), c.to);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(desktop.openedURLs, c.opened);
    EXPECT_EQ(watch->polls(), c.polls);
    // Compares the watch's own word on polling with the timers that really exist on the desktop.
    EXPECT_EQ(desktop.activeTimerCount(), c.polls ? 1u : 0u);
  }
}

}  // namespace
}  // namespace vessaro
