#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "keys/sender_process.h"
#include "keys/virtual_display.h"
#include "platform/trust_decision.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace vessaro::keys {
namespace {

using testing::ChildProgram;
using testing::VirtualDisplay;

bool startsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The permission watch tells the operator what maySendSyntheticKeys says; the sender, run in
// the same session, must say the same by its first line: a way where the rule says yes (or,
// where no device can be made here, the attempt to make one), the reason where it says no.
TEST(SessionAgreement, TheSendersFirstLineFollowsTheRuleOnEveryKindOfSession) {
  std::string whyNot;
  const auto display = VirtualDisplay::start(whyNot);
  VESSARO_REQUIRE(display, whyNot);
  vessaro::testing::TempDir dir;
  // A writable file stands in for the device where the rule asks whether it may be written;
  // no key device can be made from it, which the sender then says.
  const auto standIn = (dir.path() / "uinput").string();
  vessaro::testing::writeFile(standIn, "");
  // A device only root may write, for the sender run as another user.
  const auto rootsOnly = (dir.path() / "roots-uinput").string();
  vessaro::testing::writeFile(rootsOnly, "");
  ::chmod(rootsOnly.c_str(), 0600);
  ::chmod(dir.path().c_str(), 0755);

  const std::string x = display->name();
  const char* deviceFailure = "unavailable The key device could not be made through ";
  struct Case {
    const char* what;
    platform::SessionFacts facts;
    std::string device;
    bool asOtherUser;
    std::string firstLine;  // exact, or the start of it when it ends in a space
  };
  const Case cases[] = {
      {"X11", {"x11", "", x, false}, testing::noDevice, false, "ready xtest"},
      {"X11 without a declared session",
       {"", "", x, false},
       testing::noDevice,
       false,
       "ready xtest"},
      {"X11 where no key device can be made", {"x11", "", x, true}, standIn, false, "ready xtest"},
      {"Wayland without the device",
       {"wayland", "wayland-0", x, false},
       testing::noDevice,
       false,
       "unavailable This Wayland session lets key presses through only by "},
      {"Wayland with a device this user may not write",
       {"wayland", "wayland-0", x, false},
       rootsOnly,
       true,
       "unavailable This Wayland session lets key presses through only by "},
      {"Wayland with a writable device",
       {"wayland", "wayland-0", x, true},
       standIn,
       false,
       deviceFailure},
      {"no display",
       {"", "", "", false},
       testing::noDevice,
       false,
       "unavailable No display was found "},
      {"no display, writable device",
       {"tty", "", "", true},
       standIn,
       false,
       "unavailable No display was found "},
  };
  for (const auto& c : cases) {
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin"};
    if (!c.facts.sessionType.empty())
      environment.push_back("XDG_SESSION_TYPE=" + c.facts.sessionType);
    if (!c.facts.waylandDisplay.empty()) {
      environment.push_back("WAYLAND_DISPLAY=" + c.facts.waylandDisplay);
    }
    if (!c.facts.x11Display.empty()) environment.push_back("DISPLAY=" + c.facts.x11Display);
    std::optional<unsigned> user;
    if (c.asOtherUser) user = vessaro::testing::unprivilegedUserId;
    ChildProgram sender({testing::senderArguments(c.device), environment, user});
    const auto first = sender.readLine();
    ASSERT_TRUE(first) << c.what << ": no first line; " << sender.errorOutput();

    if (c.firstLine.back() == ' ') {
      EXPECT_TRUE(startsWith(*first, c.firstLine)) << c.what << ": " << *first;
    } else {
      EXPECT_EQ(*first, c.firstLine) << c.what;
    }
    const bool senderSaysYes = startsWith(*first, "ready ") || startsWith(*first, deviceFailure);
    EXPECT_EQ(senderSaysYes, platform::maySendSyntheticKeys(c.facts)) << c.what << ": " << *first;

    // The way it found (or the reason) holds for the commands too.
    ASSERT_TRUE(sender.write("next\n"));
    const auto answer = sender.readLine();
    ASSERT_TRUE(answer) << c.what;
    if (startsWith(*first, "ready ")) {
      EXPECT_EQ(*answer, "ok") << c.what;
    } else {
      EXPECT_EQ(*answer, "error " + first->substr(std::string("unavailable ").size())) << c.what;
    }
    sender.closeInput();
    EXPECT_EQ(sender.waitForExit(), 0) << c.what;
  }
}

}  // namespace
}  // namespace vessaro::keys
