#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell/controller_services_fixture.h"
#include "shell/state_line.h"

namespace vessaro::testing {
namespace {

namespace fs = std::filesystem;

using StateDisplay = SupervisionTest;

// The line is the product's name and the word as it is, whatever the word; only the exact word
// "Running" leaves the button undimmed.
TEST(StateLine, IsTheProductNameADotAndTheWordUnchanged) {
  const struct {
    std::string word;
    std::string line;
    bool dimmed;
  } cases[] = {
      {"Running", "Vessaro \u00B7 Running", false},
      {"Starting\u2026", "Vessaro \u00B7 Starting\u2026", true},
      {"running", "Vessaro \u00B7 running", true},
      {"Running ", "Vessaro \u00B7 Running ", true},
      {"", "Vessaro \u00B7 ", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stateLine(c.word), c.line) << "'" << c.word << "'";
    EXPECT_EQ(stateDimsButton(c.word), c.dimmed) << "'" << c.word << "'";
  }
}

TEST_F(StateDisplay, AControllerNotYetLaunchedHoldsNothing) {
  EXPECT_EQ(launcher(), nullptr);
  EXPECT_EQ(app().servicesPart().log().openHandle(), nullptr);
  EXPECT_EQ(desktop.lastStatusItem, nullptr);
  EXPECT_FALSE(app().permissionPart().polls());
  EXPECT_FALSE(app().quitPart().quitting());
  EXPECT_FALSE(app().quitPart().relaunchAfterQuit());
  EXPECT_TRUE(desktop.events.empty());
}

// The button's tooltip is the state line and it looks dimmed unless the services run; nothing
// else of the button or the line changes. Back and forth, so that each step must set the
// flag, not leave it.
TEST_F(StateDisplay, TheButtonFollowsTheStateLineAndNothingElseChanges) {
  desktop.allowsKeyPresses = true;
  desktop.resourceImages = {"MenuBarIcon"};
  install.setLaunchScript("printf 'Vessaro is running\\n'\n" + waitForFile("end") + "exit 0\n");
  const struct {
    const char* what;
    std::function<void()> act;
    std::string line;
    bool dimmed;
  } steps[] = {
      {"launched", [&] { desktop.run(); }, titleStarting, true},
      {"announced", [] {}, titleRunning, false},
      {"ended", [&] { touch("end"); }, titleStopped, true},
      {"started again",
       [&] {
         fs::remove(dataDir() / "end");
         app().startFromMenu();
       },
       titleStarting, true},
      {"announced again", [] {}, titleRunning, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    // A start shows at once; the rest comes through the main queue.
    ASSERT_TRUE(state() == step.line || desktop.runUntil([&] { return state() == step.line; }))
        << state();
    const auto& button = *desktop.lastStatusItem->fakeButton();
    EXPECT_EQ(button.toolTip, step.line);
    ASSERT_TRUE(button.appearsDisabled.has_value());
    EXPECT_EQ(*button.appearsDisabled, step.dimmed);
    ASSERT_TRUE(button.image.has_value());
    EXPECT_EQ(button.image->name, "MenuBarIcon");
    EXPECT_TRUE(button.image->isTemplate);
    EXPECT_FALSE(desktop.lastStatusItem->menu->items().front()->isEnabled());
  }
  EXPECT_EQ(titles, (std::vector<std::string>{titleStarting, titleRunning, titleStopped,
                                              titleStarting, titleRunning}));
}

TEST_F(StateDisplay, WithoutAButtonOnlyTheLineChanges) {
  desktop.statusItemHasButton = false;
  desktop.run();
  ASSERT_EQ(desktop.lastStatusItem->button(), nullptr);

  ASSERT_TRUE(runUntilExitHandled());

  EXPECT_EQ(state(), titleStopped);
  EXPECT_EQ(titles, (std::vector<std::string>{titleStarting, titleStopped}));
}

}  // namespace
}  // namespace vessaro::testing
