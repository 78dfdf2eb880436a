#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "keys/sender_process.h"
#include "keys/virtual_display.h"
#include "permissions/key_press_rule.h"
#include "platform/posix/session_probe.h"
#include "platform/session_facts.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace vessaro::keys {
namespace {

using testing::ChildProgram;
using testing::VirtualDisplay;

bool startsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// An empty fact is a variable the session does not set.
std::optional<std::string> setUnlessEmpty(const std::string& value) {
  if (value.empty()) return std::nullopt;
  return value;
}

// What the permission watch answers in that session: its probe and its rule, run in this
// process with the session's variables (as the given user, where the case says so).
bool watchAnswer(const platform::SessionFacts& session, const std::string& device,
                 bool asOtherUser) {
  const vessaro::testing::ScopedEnvironment variables{
      {"XDG_SESSION_TYPE", setUnlessEmpty(session.sessionType)},
      {"WAYLAND_DISPLAY", setUnlessEmpty(session.waylandDisplay)},
      {"DISPLAY", setUnlessEmpty(session.x11Display)},
  };
  const auto decide = [&] {
    return maySendSyntheticKeys(platform::probeSessionWithDevice(device));
  };
  return asOtherUser
             ? vessaro::testing::runAsUnprivilegedUser([&] { return decide() ? 1 : 0; }) == 1
             : decide();
}

// The permission watch tells the operator what maySendSyntheticKeys says; the sender, run in
// the same session, must say the same by its first line: a way where the rule says yes (or,
// where no device can be made here, the attempt to make one), the reason where it says no.
TEST(SessionAgreement, TheSendersFirstLineFollowsTheRuleOnEveryKindOfSession) {
  std::string whyNot;
  const auto display = VirtualDisplay::start(whyNot);
  VESSARO_REQUIRE(display, whyNot);
  vessaro::testing::TempDir dir;
  // A device that anyone may write stands in where the rule asks for a writable one; no key
  // device can be made from it, which the sender then says.
  const std::string standIn = "/dev/null";
  // The same device, but only root may write it, for the sender run as another user.
  const auto rootsOnly = (dir.path() / "roots-uinput").string();
  ASSERT_EQ(::mknod(rootsOnly.c_str(), S_IFCHR | 0600, ::makedev(1, 3)), 0) << std::strerror(errno);
  ::chmod(dir.path().c_str(), 0755);
  // What writing to a missing device as root leaves behind: a file, which presses nothing.
  const auto plainFile = (dir.path() / "uinput").string();
  vessaro::testing::writeFile(plainFile, "");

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
    const bool watchSaysYes = watchAnswer(c.facts, c.device, c.asOtherUser);
    EXPECT_EQ(senderSaysYes, watchSaysYes) << c.what << ": " << *first;
    // The facts of the case are what the watch's probe found.
    EXPECT_EQ(watchSaysYes, maySendSyntheticKeys(c.facts)) << c.what;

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
