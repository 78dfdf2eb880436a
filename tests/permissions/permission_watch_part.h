#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "permissions/permission_watch.h"
#include "support/fake_desktop.h"
#include "support/temp_dir.h"

namespace vessaro::testing {

inline const std::string accessibilityPane = "help#accessibility";
inline const std::string automationPane = "help#automation";

// The permission watch on its own, on the fake desktop, with its marker in a folder of the
// test's own. The fixture is the watch's host: it notes what it is asked and hands each alert
// to the desktop, which shows it, records it and answers from its script. With `holdAlerts`
// an alert stays open instead until the test answers it, as a person would.
class PermissionWatchPart : public ::testing::Test, public PermissionWatch::Host {
 public:
  PermissionWatchPart() { remake(); }

  // A fresh watch in place of the old one (a new run of the program, on `dataDir`).
  void remake() {
    watch.reset();
    watch = std::make_unique<PermissionWatch>(
        desktop, desktop, desktop,
        PermissionWatch::Paths{dataDir, accessibilityPane, automationPane}, *this);
  }

  void showAlert(platform::Alert alert, bool bringToFront,
                 std::function<void(int)> answered) override {
    asked.push_back("alert:" + alert.messageText);
    if (holdAlerts) {
      openAlerts.push_back(std::move(answered));
      return;
    }
    desktop.showAlert(std::move(alert), bringToFront, std::move(answered));
  }
  platform::OpenFailure tellIfHelpPageNotOpened() override { return {}; }
  void restart() override { asked.push_back("restart"); }
  void dataFileRefused(std::string name, std::string /*description*/) override {
    asked.push_back("refused:" + name);
  }

  // The person closes the oldest alert held open with `answer`.
  void answerAlert(int answer) {
    ASSERT_FALSE(openAlerts.empty());
    auto answered = std::move(openAlerts.front());
    openAlerts.erase(openAlerts.begin());
    answered(answer);
    desktop.drainMainQueue();
  }
  std::filesystem::path marker() const { return dataDir / "accessibility-granted"; }

  TempDir temp;
  std::filesystem::path dataDir = temp.path();  // holds the marker
  FakeDesktop desktop;
  std::vector<std::string> asked;
  bool holdAlerts = false;
  std::vector<std::function<void(int)>> openAlerts;
  std::unique_ptr<PermissionWatch> watch;
};

}  // namespace vessaro::testing
