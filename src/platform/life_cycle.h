#pragma once

#include <cstddef>
#include <optional>

namespace vessaro::platform {

// One allowed step of a life cycle: in state `from`, `event` leads to `to` and has `effect`.
template <class State, class Event, class Effect>
struct Transition {
  State from;
  Event event;
  State to;
  Effect effect;
};

// The row of `table` for `event` in state `from`; none when the state does not list the event,
// which its owner then ignores.
template <class Row, std::size_t N, class State, class Event>
constexpr std::optional<Row> transitionIn(const Row (&table)[N], State from, Event event) {
  for (const Row& row : table) {
    if (row.from == from && row.event == event) return row;
  }
  return std::nullopt;
}

}  // namespace vessaro::platform
