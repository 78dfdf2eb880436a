#include <gtest/gtest.h>

#include <filesystem>

#include "keys/sender_process.h"
#include "keys/virtual_display.h"

namespace vessaro::keys {
namespace {

using testing::ChildProgram;
using testing::VirtualDisplay;

// An X display number with no server: its port would lie past 65535, so not even a TCP
// fallback can reach anyone's display.
constexpr const char* noServer = ":64999";

// `--check` opens the way as the sender does at start and says the same first line, then ends
// without reading a command: 0 when a way is ready, 1 when none is.
TEST(SenderCheck, SaysTheFirstLineOfAStartAndEndsWithWhetherAWayIsReady) {
  ASSERT_FALSE(std::filesystem::exists("/tmp/.X11-unix/X64999"));
  std::string whyNot;
  const auto display = VirtualDisplay::start(whyNot);
  VESSARO_REQUIRE(display, whyNot);
  const auto withoutXTest = VirtualDisplay::start(whyNot, {"-extension", "XTEST"});
  VESSARO_REQUIRE(withoutXTest, whyNot);

  struct Case {
    const char* what;
    std::vector<std::string> environment;
    std::string device;
    std::string firstLine;  // exact when ready, else the start of it
    int status;
  };
  const Case cases[] = {
      {"X11",
       {"XDG_SESSION_TYPE=x11", "DISPLAY=" + display->name()},
       testing::noDevice,
       "ready xtest",
       0},
      {"X11 where no key device can be made",
       {"XDG_SESSION_TYPE=x11", "DISPLAY=" + display->name()},
       "/dev/null",
       "ready xtest",
       0},
      {"X11 with a display that cannot be reached",
       {"XDG_SESSION_TYPE=x11", std::string("DISPLAY=") + noServer},
       testing::noDevice,
       "unavailable The X display \":64999\" cannot be reached, ",
       1},
      {"X11 without the XTest extension",
       {"XDG_SESSION_TYPE=x11", "DISPLAY=" + withoutXTest->name()},
       testing::noDevice,
       "unavailable The X display \"" + withoutXTest->name() + "\" has no XTest extension",
       1},
      {"Wayland without the device",
       {"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=wayland-0"},
       testing::noDevice,
       "unavailable This Wayland session lets key presses through only by ",
       1},
      {"Wayland with a device from which no key device can be made",
       {"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=wayland-0"},
       "/dev/null",
       "unavailable The key device could not be made through /dev/null ",
       1},
      {"no display", {}, testing::noDevice, "unavailable No display was found ", 1},
  };
  for (const auto& c : cases) {
    auto arguments = testing::senderArguments(c.device);
    arguments.insert(arguments.begin() + 1, "--check");
    // Its input stays open: the check must end without waiting for a command.
    ChildProgram sender({arguments, c.environment, std::nullopt});
    const auto first = sender.readLine();
    ASSERT_TRUE(first) << c.what << ": no first line; " << sender.errorOutput();
    if (c.status == 0) {
      EXPECT_EQ(*first, c.firstLine) << c.what;
    } else {
      EXPECT_TRUE(first->starts_with(c.firstLine)) << c.what << ": " << *first;
    }
    EXPECT_EQ(sender.waitForExit(std::chrono::seconds(5)), c.status) << c.what;
    EXPECT_EQ(sender.readLine(std::chrono::milliseconds(50)), std::nullopt) << c.what;
  }
}

// An option given twice is refused with the other wrong arguments (sender_program_test.cpp).
TEST(SenderCheck, TakesItsOptionsInEitherOrder) {
  const std::vector<std::string> fine[] = {
      {VESSARO_KEY_SENDER, "--check", "--uinput-path", testing::noDevice},
      {VESSARO_KEY_SENDER, "--uinput-path", testing::noDevice, "--check"},
  };
  for (const auto& arguments : fine) {
    ChildProgram sender({arguments, {}, std::nullopt});
    EXPECT_EQ(sender.readLine()->rfind("unavailable No display was found ", 0), 0u);
    EXPECT_EQ(sender.waitForExit(), 1);
  }
}

}  // namespace
}  // namespace vessaro::keys
