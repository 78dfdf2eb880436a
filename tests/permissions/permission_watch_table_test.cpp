#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "permissions/permission_watch.h"
#include "support/transition_table.h"

namespace vessaro {
namespace {

using State = PermissionWatch::State;
using Event = PermissionWatch::Event;
using Effect = PermissionWatch::Effect;

// Every (state, event) pair: where it leads and what it does, or that it is ignored (x).
TEST(PermissionWatchLifeCycle, EveryStateAndEvent) {
  using Row = std::optional<std::pair<State, Effect>>;
  const Row x;
  const auto to = [](State state, Effect effect) { return Row{{state, effect}}; };
  const std::vector<Event> events = {Event::checkedTrusted,  Event::checkedUntrusted,
                                     Event::promptAnswered,  Event::tickTrusted,
                                     Event::restartAnswered, Event::close};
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
  testing::expectTransitions<PermissionWatch>(events, expected);
}

}  // namespace
}  // namespace vessaro
