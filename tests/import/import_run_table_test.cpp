/*
 * Pins down the import's state machine as a full table, with no desktop, files or threads
 * involved. Each row is a state and each column an event, and a cell gives the next state and the
 * effect, or is empty when the event is ignored. `expectTransitions` gets the event list and the
 * rows and compares them with `ImportRun`.
 */
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "import/import_run.h"
#include "support/transition_table.h"

namespace vessaro {
namespace {

using State = ImportRun::State;
using Event = ImportRun::Event;
using Effect = ImportRun::Effect;

// Every (state, event) pair: where it leads and what it does, or that it is ignored (x).
TEST(ImportRunLifeCycle, EveryStateAndEvent) {
  using Row = std::optional<std::pair<State, Effect>>;
  // An empty optional, which is different from a cell that leads somewhere with `Effect::none`.
  const Row x;
  const auto to = [](State state, Effect effect) { return Row{{state, effect}}; };
  // Cells are matched to events by position alone, so a new event needs a cell at the same place
  // in every row. With services running, the full path is chosen, folderChosen,
  // confirmedWhileServed, stopAccepted, delayPassed, servicesGone, workFinished, reportAnswered,
  // which ends in idle with `startServices`.
  const std::vector<Event> events = {
      Event::chosen,       Event::folderCancelled, Event::folderWithoutData,
      Event::folderChosen, Event::declined,        Event::confirmedWhileServed,
      Event::confirmed,    Event::stopAccepted,    Event::stopRefused,
      Event::delayPassed,  Event::servicesGone,    Event::stopBoundPassed,
      Event::workFinished, Event::reportAnswered,  Event::quitWentOn,
      Event::close};
  // One column per event, in the order above.
  const std::vector<std::pair<State, std::vector<Row>>> expected = {
      {State::idle,
       {to(State::choosing, Effect::choose), x, x, x, x, x, to(State::working, Effect::startWork),
        x, x, x, x, x, x, x, x, to(State::closed, Effect::none)}},
      {State::choosing,
       {x, to(State::idle, Effect::none), to(State::idle, Effect::alertNothingToImport),
        to(State::confirming, Effect::confirm), x, x, x, x, x, x, x, x, x, x, x,
        to(State::closed, Effect::none)}},
      {State::confirming,
       {x, x, x, x, to(State::idle, Effect::none), to(State::stoppingServices, Effect::askStop),
        to(State::working, Effect::startWork), x, x, x, x, x, x, x, x,
        to(State::closed, Effect::none)}},
      {State::stoppingServices,
       {to(State::stoppingServices, Effect::alertInProgress), x, x, x, x, x, x,
        to(State::waitingForDelay, Effect::awaitDelay), to(State::idle, Effect::alertPostponed), x,
        x, x, x, x, x, to(State::closed, Effect::none)}},
      {State::waitingForDelay,
       {to(State::waitingForDelay, Effect::alertInProgress), x, x, x, x, x, x, x, x,
        to(State::waitingForEnd, Effect::awaitEnd), x, x, x, x, x,
        to(State::closed, Effect::none)}},
      {State::waitingForEnd,
       {to(State::waitingForEnd, Effect::alertInProgress), x, x, x, x, x, x, x, x, x,
        to(State::working, Effect::startWork), to(State::idle, Effect::alertNotStopped), x, x, x,
        to(State::closed, Effect::none)}},
      {State::working,
       {to(State::working, Effect::alertInProgress), x, x, x, x, x, x, x, x, x, x, x,
        to(State::reporting, Effect::report), x, x, to(State::closing, Effect::none)}},
      {State::reporting,
       {x, x, x, x, x, x, x, x, x, x, x, x, x, to(State::idle, Effect::startServices),
        to(State::idle, Effect::none), to(State::closed, Effect::none)}},
      {State::closing,
       {x, x, x, x, x, x, x, x, x, x, x, x, to(State::closed, Effect::report), x, x, x}},
      {State::closed, {x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x}},
  };
  // `close` leads to closed from most states, but work under way cannot just be dropped: working
  // goes to closing, and only workFinished takes that to closed, with its report. Closed ignores
  // all sixteen events, so it is final.
  testing::expectTransitions<ImportRun>(events, expected);
}

}  // namespace
}  // namespace vessaro
