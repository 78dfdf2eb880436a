#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace vessaro::testing {

// One cell of a part's life-cycle table: where an event leads and what it does, or nothing
// where the state ignores the event.
template <typename Part>
using TransitionCell = std::optional<std::pair<typename Part::State, typename Part::Effect>>;

// Checks Part::transition for every state listed and every event, one expected cell per
// event in the order of `events`.
template <typename Part>
void expectTransitions(
    const std::vector<typename Part::Event>& events,
    const std::vector<std::pair<typename Part::State, std::vector<TransitionCell<Part>>>>&
        expected) {
  for (const auto& [from, cells] : expected) {
    for (std::size_t e = 0; e < events.size(); ++e) {
      SCOPED_TRACE(::testing::Message() << "in " << name(from) << ", " << name(events[e]));
      const auto row = Part::transition(from, events[e]);
      ASSERT_EQ(row.has_value(), cells[e].has_value())
          << (row ? "taken, but expected ignored" : "ignored, but expected taken");
      if (!row) continue;
      EXPECT_EQ(row->to, cells[e]->first);
      EXPECT_EQ(row->effect, cells[e]->second);
    }
  }
}

}  // namespace vessaro::testing
