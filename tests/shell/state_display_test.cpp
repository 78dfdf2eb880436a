#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/controller_fixture.h"

namespace vessaro {
namespace {

using testing::Access;
using testing::FakeDesktop;

class StateDisplayTest : public testing::ControllerFixture {
 protected:  // What the launch would have made: a status item of the desktop's kind.
  FakeDesktop::FakeStatusItem& giveStatusItem() {
    Access::statusItem(*controller) = desktop.createStatusItem();
    return *desktop.lastStatusItem;
  }
  std::string title() { return Access::stateItem(*controller)->title(); }
};

TEST_F(StateDisplayTest, FreshControllerHoldsNothingAndReadsStarting) {
  auto& c = *controller;
  EXPECT_EQ(Access::launcher(c), nullptr);
  EXPECT_EQ(Access::statusItem(c), nullptr);
  EXPECT_EQ(Access::appLog(c), nullptr);
  EXPECT_FALSE(Access::accessibilityPolls(c));
  EXPECT_FALSE(Access::quitting(c));
  EXPECT_FALSE(Access::relaunchAfterQuit(c));
  ASSERT_NE(Access::stateItem(c), nullptr);
  EXPECT_EQ(Access::stateItem(c)->title(), "Starting\u2026");
  EXPECT_EQ(Access::stateItem(c)->action(), platform::MenuAction::none);
  EXPECT_EQ(Access::stateItem(c)->keyEquivalent(), "");
}

TEST_F(StateDisplayTest, TitleAndDimmingFollowTheStateWord) {
  struct Case {
    std::string state;
    std::string title;
    bool dimmed;
  };
  const Case cases[] = {
      {"Running", "Vessaro \u00B7 Running", false},
      {"Stopped", "Vessaro \u00B7 Stopped", true},
      {"Starting\u2026", "Vessaro \u00B7 Starting\u2026", true},
      {"running", "Vessaro \u00B7 running", true},
      {"Running ", "Vessaro \u00B7 Running ", true},
      {"", "Vessaro \u00B7 ", true},
  };
  auto& button = *giveStatusItem().fakeButton();
  // Back and forth, so that every case must set the flag, not leave it.
  for (const auto& c : cases) {
    for (const auto& previous : {"Running", "Stopped"}) {
      SCOPED_TRACE("'" + c.state + "' after " + previous);
      Access::setState(*controller, previous);
      Access::setState(*controller, c.state);
      EXPECT_EQ(title(), c.title);
      EXPECT_EQ(button.toolTip, c.title);
      ASSERT_TRUE(button.appearsDisabled.has_value());
      EXPECT_EQ(*button.appearsDisabled, c.dimmed);
    }
  }
}

TEST_F(StateDisplayTest, ChangesNothingButTitleDimmingAndTooltip) {
  auto& button = *giveStatusItem().fakeButton();
  platform::Image image;
  image.name = "MenuBarIcon";
  button.setImage(image);
  button.setToolTip("Vessaro");
  Access::stateItem(*controller)->setEnabled(false);

  Access::setState(*controller, "Running");

  ASSERT_TRUE(button.image.has_value());
  EXPECT_EQ(button.image->name, "MenuBarIcon");
  EXPECT_EQ(button.toolTip, "Vessaro \u00B7 Running");
  EXPECT_FALSE(Access::stateItem(*controller)->isEnabled());
}

TEST_F(StateDisplayTest, WithoutAButtonOnlyTheTitleChanges) {
  desktop.statusItemHasButton = false;
  auto& item = giveStatusItem();
  ASSERT_EQ(item.button(), nullptr);

  Access::setState(*controller, "Stopped");

  EXPECT_EQ(title(), "Vessaro \u00B7 Stopped");
}

}  // namespace
}  // namespace vessaro
