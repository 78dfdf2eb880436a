#include "supervision/show_services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "supervision/supervision_fixture.h"
#include "support/child_processes.h"
#include "support/transition_table.h"

namespace vessaro::testing {
namespace {

using State = ShowServices::State;
using Event = ShowServices::Event;
using Effect = ShowServices::Effect;

using ShowServicesPart = ServicesTest;

// Every (state, event) pair: where it leads and what it does, or that it is ignored (x).
TEST(ShowServicesLifeCycle, EveryStateAndEvent) {
  using Row = std::optional<std::pair<State, Effect>>;
  const Row x;
  const Row S{{State::stopped, Effect::none}}, Sl{{State::starting, Effect::launch}},
      So{{State::stopped, Effect::openShowControl}}, Se{{State::stopped, Effect::announceEnd}},
      Ao{{State::adopted, Effect::openShowControl}}, Ae{{State::adopted, Effect::announceEnd}},
      Ro{{State::running, Effect::openShowControl}}, R{{State::running, Effect::none}},
      Go{{State::starting, Effect::openShowControl}}, C{{State::closed, Effect::none}},
      Ce{{State::closed, Effect::announceEnd}};
  const std::vector<Event> events = {
      Event::start,      Event::openShowControl, Event::launchFailed, Event::announced,
      Event::handedOver, Event::ended,           Event::stopAccepted, Event::close};
  // One column per event, in the order above.
  const std::vector<std::pair<State, std::vector<Row>>> expected = {
      {State::stopped, {Sl, So, x, R, Ae, Se, x, C}},
      {State::starting, {Sl, Go, S, R, Ae, Se, x, C}},
      {State::running, {Sl, Ro, x, R, Ae, Se, x, C}},
      {State::adopted, {Sl, Ao, x, x, Ae, Se, S, C}},
      {State::closed, {x, x, x, x, Ce, Ce, x, x}},
  };
  testing::expectTransitions<ShowServices>(events, expected);
}

// A child can end, and a new one start, before the old end has been handled on the main
// thread: handling the old end must not forget the new child, and what waits for the services'
// end sees a child held until the new one has ended too.
TEST_F(ShowServicesPart, ALateExitOfAnEarlierChildKeepsTheNewChild) {
  install.setLaunchScript(
      "if mkdir \"$HALVEXO_DATA_DIR/first\" 2>/dev/null; then printf 'first\\n'; exit 0; fi\n"
      "printf 'second\\n'\n" +
      waitForFile("go") + "exit 0\n");
  services->startServices();
  ASSERT_TRUE(services->holdsChild());
  ASSERT_TRUE(waitFor([&] { return !services->ownChildRuns(); }));  // reaped, not yet handled

  services->startServices();  // an ended child does not count as running
  EXPECT_TRUE(services->ownChildRuns());

  ASSERT_TRUE(desktop.runUntil([&] { return ends.size() == 1; }));  // the first end
  desktop.runFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(services->ownChildRuns());
  EXPECT_EQ(heldAtEnd, std::vector<bool>{true});  // the new child is still supervised

  writeFile(dataDir() / "go", "");
  ASSERT_TRUE(desktop.runUntil([&] { return ends.size() == 2; }));
  EXPECT_FALSE(services->holdsChild());
  EXPECT_EQ(heldAtEnd, (std::vector<bool>{true, false}));
  EXPECT_EQ(states,
            (std::vector<State>{State::starting, State::starting, State::stopped, State::stopped}));
}

TEST_F(ShowServicesPart, AnEndIsAnnouncedOnceWithNoChildLeft) {
  install.setLaunchScript(waitForFile("go") + "exit 3\n");
  services->startServices();
  desktop.runFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(ends.empty());

  writeFile(dataDir() / "go", "");
  ASSERT_TRUE(desktop.runUntil([&] { return ends.size() == 1; }));
  desktop.runFor(std::chrono::milliseconds(50));
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].kind, ShowServices::End::Kind::failed);
  EXPECT_EQ(heldAtEnd, std::vector<bool>{false});
}

// Once closed, the services start nothing, and the end of a child still running is the last
// thing they announce, without a new state line.
TEST_F(ShowServicesPart, OnceClosedNothingStartsAndTheEndStillComes) {
  install.setLaunchScript("printf 'Vessaro is running\\n'\n" + waitForFile("go") + "exit 0\n");
  services->startServices();
  ASSERT_TRUE(desktop.runUntil([&] { return services->state() == State::running; }));
  services->close();
  services->startServices();
  services->openShowControl();
  EXPECT_EQ(childProcesses().size(), 1u);

  writeFile(dataDir() / "go", "");
  ASSERT_TRUE(desktop.runUntil([&] { return ends.size() == 1; }));
  EXPECT_EQ(services->state(), State::closed);
  EXPECT_EQ(states, (std::vector<State>{State::starting, State::running}));
  EXPECT_TRUE(couldNotStart.empty());
  EXPECT_TRUE(notOpened.empty());
}

}  // namespace
}  // namespace vessaro::testing
