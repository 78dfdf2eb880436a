#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "permissions/permission_texts.h"
#include "support/app_delegate_access.h"
#include "support/child_processes.h"
#include "support/fake_desktop.h"
#include "support/temp_dir.h"
#include "support/test_install.h"

namespace vessaro {
namespace {

using namespace std::chrono_literals;
using Access = AppDelegateTestAccess;
using testing::FakeDesktop;

// Words that only make sense to someone on the other desktop.
const std::regex otherDesktopWords(R"(\b(macOS|Mac|System Settings|Applications|Apple)\b)",
                                   std::regex::icase);

std::string helpPage() {
  std::ifstream in(std::filesystem::path(VESSARO_SOURCE_DIR) / "resources/help/permissions.html");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void collectMenuTitles(const platform::Menu& menu, std::vector<std::string>& into) {
  for (const auto& item : menu.items()) {
    into.push_back(item->title());
    if (item->submenu()) collectMenuTitles(*item->submenu(), into);
  }
}

TEST(PermissionTextsTest, TheLinuxBuildChoosesTheLinuxTexts) {
  EXPECT_EQ(&permissionTexts, &linuxPermissionTexts);
  // The other set stays whole for the other build, minus sign and all.
  EXPECT_NE(macPermissionTexts.reenableInformative.find("click \u2212 to remove"),
            std::string_view::npos);
  EXPECT_FALSE(macPermissionTexts.promptOpensAccessibilityPage);
}

// Everything a person reads about the permission on Linux, gathered as they would meet it: the
// menus, the three alerts and the help page.
TEST(PermissionTextsTest, NothingShownOnLinuxNamesTheOtherDesktop) {
  testing::TestInstall install;
  install.setLaunchScript("exit 0\n");
  FakeDesktop desktop;
  install.configure(desktop);
  const int threadsBefore = testing::baselineThreadCount();
  auto controller = install.makeController(desktop);
  std::filesystem::create_directories(install.paths().dataDir);

  desktop.trusted = true;
  desktop.run();  // the launch: menus built, services started, trust seen (marker written)
  ASSERT_TRUE(desktop.runUntil([&] { return Access::launcher(*controller) == nullptr; }));
  controller->openPermissions();  // "Permissions look good"
  desktop.drainMainQueue();
  desktop.trusted = false;
  desktop.alertAnswers = {platform::alertSecondButtonReturn, platform::alertSecondButtonReturn};
  controller->openPermissions();  // the re-enable alert: the marker is there
  desktop.drainMainQueue();
  desktop.trusted = true;
  desktop.advance(2s);  // the restart prompt
  ASSERT_EQ(desktop.alerts.size(), 3u);

  std::vector<std::string> shown;
  collectMenuTitles(*desktop.mainMenu, shown);
  collectMenuTitles(*desktop.lastStatusItem->menu, shown);
  for (const auto& recorded : desktop.alerts) {
    shown.push_back(recorded.alert.messageText);
    shown.push_back(recorded.alert.informativeText);
    shown.insert(shown.end(), recorded.alert.buttons.begin(), recorded.alert.buttons.end());
  }
  shown.push_back(helpPage());
  EXPECT_NE(std::find(shown.begin(), shown.end(), std::string(linuxPermissionTexts.menuEntry)),
            shown.end());
  for (const auto& text : shown) {
    std::smatch found;
    EXPECT_FALSE(std::regex_search(text, found, otherDesktopWords))
        << "\"" << found.str() << "\" in: " << text.substr(0, 200);
  }

  testing::settle(desktop, threadsBefore);
}

TEST(PermissionTextsTest, TheHelpPageExplainsTheLinuxWays) {
  const std::string page = helpPage();
  const std::vector<std::string> wanted = {
      // the sections the two page addresses point at
      R"(id="accessibility")",
      R"(id="automation")",
      "/dev/uinput",
      // a missing module
      "sudo modprobe uinput",
      "/etc/modules-load.d/uinput.conf",
      // the preferred rule, as it must be typed (quotes escaped only where HTML needs it)
      R"(KERNEL=="uinput", SUBSYSTEM=="misc", TAG+="uaccess", OPTIONS+="static_node=uinput")",
      // and why the group is not the answer
      "Why not the <code>input</code> group",
      "passwords included",
  };
  for (const auto& text : wanted) {
    EXPECT_NE(page.find(text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace vessaro
