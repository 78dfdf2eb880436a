#include <gtest/gtest.h>

#include <string>

#include "shell/path_layout.h"
#include "support/fake_desktop.h"

namespace vessaro {
namespace {

using testing::FakeDesktop;

// Locations that need not exist: the layout is plain path work.
FakeDesktop& configured(FakeDesktop& desktop) {
  desktop.supportDirectories = {"/home/ada/.local/share", "/usr/share"};
  desktop.resources = "/opt/vessaro/share/vessaro";
  return desktop;
}

TEST(PathLayoutTest, DerivesEveryLocationFromTheDesktop) {
  FakeDesktop desktop;
  std::string whyNot;
  const auto layout = makePathLayout(configured(desktop), "cloud.example.com", whyNot);

  ASSERT_TRUE(layout.has_value()) << whyNot;
  EXPECT_EQ(layout->appSupport, "/home/ada/.local/share");
  EXPECT_EQ(layout->dataDir, "/home/ada/.local/share/Vessaro");
  EXPECT_EQ(layout->resources, "/opt/vessaro/share/vessaro");
  EXPECT_EQ(layout->appRoot, "/opt/vessaro/share/vessaro/app");
  EXPECT_EQ(layout->nodeBinary, "/opt/vessaro/share/vessaro/node/bin/node");
  EXPECT_EQ(layout->launchScript, "/opt/vessaro/share/vessaro/app/scripts/launch.mjs");
  EXPECT_EQ(layout->cloudWorkspace, "https://cloud.example.com/workspace");
  EXPECT_EQ(layout->accessibilityPane,
            "file:///opt/vessaro/share/vessaro/help/permissions.html#accessibility");
  EXPECT_EQ(layout->automationPane,
            "file:///opt/vessaro/share/vessaro/help/permissions.html#automation");
}

TEST(PathLayoutTest, HelpPageAddressEscapesUnusualCharacters) {
  FakeDesktop desktop;
  configured(desktop).resources = "/opt/Show Tools/vessaro #2/\xC3\xA9t\xC3\xA9";
  std::string whyNot;
  const auto layout = makePathLayout(desktop, "cloud.example.com", whyNot);

  ASSERT_TRUE(layout.has_value()) << whyNot;
  EXPECT_EQ(layout->accessibilityPane,
            "file:///opt/Show%20Tools/vessaro%20%232/%C3%A9t%C3%A9/help/"
            "permissions.html#accessibility");
}

TEST(PathLayoutTest, RefusesToGoOnWithoutItsPreconditions) {
  struct Case {
    const char* name;
    bool noSupportDirectory;
    bool noResources;
    std::string host;
    std::string reasonMentions;
  };
  const Case cases[] = {
      {"no data folder", true, false, "cloud.example.com", "no folder for application data"},
      {"no resources", false, true, "cloud.example.com", "resource folder is missing"},
      {"empty host", false, false, "", "not a valid host name"},
      {"space in host", false, false, "cloud example.com", "\"cloud example.com\""},
      {"path in host", false, false, "cloud.example.com/evil", "not a valid host name"},
      {"user in host", false, false, "me@cloud.example.com", "not a valid host name"},
      {"query in host", false, false, "cloud.example.com?x=1", "not a valid host name"},
      {"empty label", false, false, "cloud..example.com", "not a valid host name"},
      {"leading hyphen", false, false, "-cloud.example.com", "not a valid host name"},
      {"trailing hyphen", false, false, "cloud-.example.com", "not a valid host name"},
      {"label too long", false, false, std::string(64, 'a') + ".com", "not a valid host name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDesktop desktop;
    configured(desktop);
    if (c.noSupportDirectory) desktop.supportDirectories.clear();
    if (c.noResources) desktop.resources.reset();
    std::string whyNot;

    EXPECT_FALSE(makePathLayout(desktop, c.host, whyNot).has_value());
    EXPECT_NE(whyNot.find(c.reasonMentions), std::string::npos) << whyNot;
  }
}

// Qt names files as UTF-8 text: under any other path the installation cannot find its own
// files, and the reason given is that, not a missing one.
TEST(PathLayoutTest, AnInstallationPathThatIsNotUtf8IsTheReasonGiven) {
  FakeDesktop desktop;
  configured(desktop).bundle = "/opt/show\xe9s/bin/vessaro";  // Latin-1
  std::string whyNot;
  EXPECT_FALSE(makePathLayout(desktop, "cloud.example.com", whyNot).has_value());
  EXPECT_EQ(whyNot,
            "Vessaro cannot start: the path of its installation, /opt/show\ufffds/bin/vessaro, is "
            "not UTF-8 text, which the desktop's libraries cannot use. Install Vessaro in a "
            "folder whose path is UTF-8 text.");

  configured(desktop).bundle = "/opt/show\u00e9s/bin/vessaro";
  EXPECT_TRUE(makePathLayout(desktop, "cloud.example.com", whyNot).has_value()) << whyNot;
}

TEST(PathLayoutTest, AcceptsOrdinaryHostNames) {
  const std::string hosts[] = {"localhost", "cloud-1.example.com", "xn--bcher-kva.example",
                               std::string(63, 'a') + ".example"};
  for (const auto& host : hosts) {
    SCOPED_TRACE(host);
    FakeDesktop desktop;
    std::string whyNot;
    const auto layout = makePathLayout(configured(desktop), host, whyNot);
    ASSERT_TRUE(layout.has_value()) << whyNot;
    EXPECT_EQ(layout->cloudWorkspace, "https://" + host + "/workspace");
  }
}

}  // namespace
}  // namespace vessaro
