#pragma once

#include <cstddef>
#include <optional>

namespace vessaro {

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

// A part's life cycle: its state and its table of transitions in one place. `fire` moves to the
// next state and returns the row, whose effect the part then carries out; an event that the
// state does not list changes nothing and returns none. Owned by the part, on the main thread.
template <class Row, std::size_t N>
class LifeCycle {
 public:
  using State = decltype(Row::from);
  using Event = decltype(Row::event);

  constexpr LifeCycle(const Row (&table)[N], State initial) : table_(&table), state_(initial) {}

  State state() const { return state_; }
  // Whether `event` is a step from the state now, without taking it.
  bool allows(Event event) const { return transitionIn(*table_, state_, event).has_value(); }
  std::optional<Row> fire(Event event) {
    const std::optional<Row> row = transitionIn(*table_, state_, event);
    if (row) state_ = row->to;
    return row;
  }

 private:
  const Row (*table_)[N];
  State state_;
};

}  // namespace vessaro
