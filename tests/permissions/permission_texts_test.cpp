#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "permissions/permission_texts.h"

namespace vessaro {
namespace {

std::string helpPage() {
  std::ifstream in(std::filesystem::path(VESSARO_SOURCE_DIR) / "resources/help/permissions.html");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(PermissionTextsTest, TheLinuxBuildChoosesTheLinuxTexts) {
  EXPECT_EQ(&permissionTexts, &linuxPermissionTexts);
  // The other set stays whole for the other build, minus sign and all.
  EXPECT_NE(macPermissionTexts.reenableInformative.find("click \u2212 to remove"),
            std::string_view::npos);
  EXPECT_FALSE(macPermissionTexts.promptOpensPermissionPage);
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
