/*
 * Checks how makePathLayout turns the desktop's folders and a host name into the program's paths
 * and addresses, and which inputs it refuses. configured() gives a fake desktop a usable set of
 * locations; a test then replaces or removes one, or passes another host. The result is either a
 * layout or an error whose description is meant to be read by a person, so the refusal tests check
 * its wording.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/path_layout.h"
#include "support/fake_desktop.h"

namespace vessaro {
namespace {

using testing::FakeDesktop;

// Locations that need not exist: the layout is plain path work.
FakeDesktop& configured(FakeDesktop& desktop) {
  // The first entry is the one the layout must use; the second is there to show that it is passed
  // over.
  desktop.supportDirectories = {"/home/ada/.local/share", "/usr/share"};
  desktop.resources = "/opt/vessaro/share/vessaro";
  // Returns the object it was given, so a call can be passed straight on or have one member
  // overwritten.
  return desktop;
}

TEST(PathLayoutTest, DerivesEveryLocationFromTheDesktop) {
  FakeDesktop desktop;
  const auto layout = makePathLayout(configured(desktop), "cloud.example.com");

  ASSERT_TRUE(layout) << layout.error().description;
  EXPECT_EQ(layout.value().appSupport, "/home/ada/.local/share");
  EXPECT_EQ(layout.value().dataDir, "/home/ada/.local/share/Vessaro");
  EXPECT_EQ(layout.value().resources, "/opt/vessaro/share/vessaro");
  EXPECT_EQ(layout.value().appRoot, "/opt/vessaro/share/vessaro/app");
  EXPECT_EQ(layout.value().nodeBinary, "/opt/vessaro/share/vessaro/node/bin/node");
  EXPECT_EQ(layout.value().launchScript, "/opt/vessaro/share/vessaro/app/scripts/launch.mjs");
  // Lies under lib, next to share in the same prefix, and not inside the resource folder as the
  // script and the node binary do.
  EXPECT_EQ(layout.value().keySender, "/opt/vessaro/lib/vessaro/vessaro-keys");
  EXPECT_EQ(layout.value().cloudWorkspace, "https://cloud.example.com/workspace");
  // Both panes are the same help page and differ only in the fragment after the #.
  EXPECT_EQ(layout.value().accessibilityPane,
            "file:///opt/vessaro/share/vessaro/help/permissions.html#accessibility");
  EXPECT_EQ(layout.value().automationPane,
            "file:///opt/vessaro/share/vessaro/help/permissions.html#automation");
}

TEST(PathLayoutTest, HelpPageAddressEscapesUnusualCharacters) {
  FakeDesktop desktop;
  // The space becomes %20, the # becomes %23 and each byte of the two-byte letter is escaped,
  // giving %C3%A9. A # left as it is would start the fragment early and cut the path off after
  // "vessaro ". The # before "accessibility" stays plain because it does start the fragment.
  configured(desktop).resources = "/opt/Show Tools/vessaro #2/\xC3\xA9t\xC3\xA9";
  const auto layout = makePathLayout(desktop, "cloud.example.com");

  ASSERT_TRUE(layout) << layout.error().description;
  EXPECT_EQ(layout.value().accessibilityPane,
            "file:///opt/Show%20Tools/vessaro%20%232/%C3%A9t%C3%A9/help/"
            "permissions.html#accessibility");
}

TEST(PathLayoutTest, RefusesToGoOnWithoutItsPreconditions) {
  // Each row breaks one precondition and keeps the others valid, so the reason found must come
  // from that one.
  struct Case {
    const char* name;
    bool noSupportDirectory;
    bool noResources;
    std::string host;
    // A part of the description, not all of it. The row with a space includes the quotation marks,
    // which checks that the message quotes the refused host.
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
    // Starts from a complete desktop in every case, so a folder removed for one row is back for
    // the next.
    configured(desktop);
    if (c.noSupportDirectory) desktop.supportDirectories.clear();
    if (c.noResources) desktop.resources.reset();

    const auto layout = makePathLayout(desktop, c.host);
    ASSERT_FALSE(layout);
    EXPECT_NE(layout.error().description.find(c.reasonMentions), std::string::npos)
        << layout.error().description;
  }
}

// Qt names files as UTF-8 text: under any other path the installation cannot find its own
// files, and the reason given is that, not a missing one.
TEST(PathLayoutTest, AnInstallationPathThatIsNotUtf8IsTheReasonGiven) {
  FakeDesktop desktop;
  // The byte E9 followed by "s" is not a valid UTF-8 sequence. The escape ends there because "s"
  // is no hexadecimal digit.
  configured(desktop).bundle = "/opt/show\xe9s/bin/vessaro";  // Latin-1
  const auto refused = makePathLayout(desktop, "cloud.example.com");
  ASSERT_FALSE(refused);
  // The bad byte appears as the replacement character U+FFFD, which keeps the message itself valid
  // text.
  EXPECT_EQ(refused.error().description,
            "Vessaro cannot start: the path of its installation, /opt/show\ufffds/bin/vessaro, is "
            "not UTF-8 text, which the desktop's libraries cannot use. Install Vessaro in a "
            "folder whose path is UTF-8 text.");

  // The same letter, now encoded as UTF-8, is accepted: unusual characters are no reason to
  // refuse, only a wrong encoding is.
  configured(desktop).bundle = "/opt/show\u00e9s/bin/vessaro";
  const auto accepted = makePathLayout(desktop, "cloud.example.com");
  EXPECT_TRUE(accepted) << accepted.error().description;
}

TEST(PathLayoutTest, AcceptsOrdinaryHostNames) {
  // These sit at the edges of the rules: a single label, hyphens and digits inside a label, and a
  // label of 63 letters, the longest allowed. The refusal test has the matching label of 64.
  const std::string hosts[] = {"localhost", "cloud-1.example.com", "xn--bcher-kva.example",
                               std::string(63, 'a') + ".example"};
  for (const auto& host : hosts) {
    SCOPED_TRACE(host);
    FakeDesktop desktop;
    const auto layout = makePathLayout(configured(desktop), host);
    ASSERT_TRUE(layout) << layout.error().description;
    EXPECT_EQ(layout.value().cloudWorkspace, "https://" + host + "/workspace");
  }
}

}  // namespace
}  // namespace vessaro
