#include "platform/desktop.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/fake_desktop.h"

namespace vessaro::testing {
namespace {

// A desktop whose dialogs only run modally shows the alert and the panel from a main-queue task
// of their own: the caller has returned before the dialog shows, and its answer is the one the
// modal run gave.
TEST(DesktopDialogs, AnAlertOrPanelShownWithoutWaitingAnswersFromTheMainQueue) {
  FakeDesktop desktop;
  desktop.alertAnswers = {platform::alertSecondButtonReturn};
  desktop.panelAnswers.push_back({platform::modalResponseOK, std::filesystem::path("/srv/show")});
  std::optional<int> answer;
  std::optional<platform::OpenPanelResult> chosen;

  desktop.showAlert({"Import show data?", "", {"Import", "Cancel"}}, true,
                    [&](int a) { answer = a; });
  desktop.showOpenPanel({}, [&](platform::OpenPanelResult r) { chosen = r; });
  EXPECT_TRUE(desktop.events.empty()) << "nothing shows inside the call";
  EXPECT_FALSE(answer);

  desktop.drainMainQueue();
  EXPECT_EQ(desktop.events,
            (std::vector<std::string>{"activate", "alert:Import show data?", "panel"}));
  ASSERT_EQ(desktop.alerts.size(), 1u);
  EXPECT_TRUE(desktop.alerts[0].broughtToFront);
  EXPECT_EQ(answer, platform::alertSecondButtonReturn);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->url, std::filesystem::path("/srv/show"));
}

}  // namespace
}  // namespace vessaro::testing
