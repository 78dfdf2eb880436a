#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "keys/sender_process.h"
#include "support/process_stats.h"

namespace vessaro::keys {
namespace {

using testing::ChildProgram;

constexpr const char* device = "/dev/uinput";

// The event node of the sender's key device, opened to read, or none yet.
struct EventNode {
  int fd = -1;
  libevdev* description = nullptr;
  ~EventNode() {
    if (description != nullptr) libevdev_free(description);
    if (fd >= 0) ::close(fd);
  }
};

bool findSendersDevice(EventNode& node) {
  for (const auto& entry : std::filesystem::directory_iterator("/dev/input")) {
    if (entry.path().filename().string().rfind("event", 0) != 0) continue;
    const int fd = ::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    libevdev* description = nullptr;
    if (libevdev_new_from_fd(fd, &description) == 0 &&
        std::string(libevdev_get_name(description)) == "Vessaro slide keys") {
      node.fd = fd;
      node.description = description;
      return true;
    }
    if (description != nullptr) libevdev_free(description);
    ::close(fd);
  }
  return false;
}

// This way needs the kernel's input device, which some kernels (these build machines' among
// them) do not have; it is the one test of this folder that then skips, CI or not.
TEST(UinputSender, EachCommandReachesTheKernelAsAPressAndARelease) {
  if (::access(device, W_OK) != 0) GTEST_SKIP() << "this kernel has no writable " << device;
  ChildProgram sender({testing::senderArguments(device),
                       {"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=wayland-0"},
                       std::nullopt});
  ASSERT_EQ(sender.readLine(), "ready uinput") << sender.errorOutput();
  EventNode node;
  ASSERT_TRUE(vessaro::testing::waitFor([&] { return findSendersDevice(node); }));

  const struct {
    const char* command;
    unsigned code;
  } cases[] = {{"next", KEY_PAGEDOWN}, {"previous", KEY_PAGEUP}, {"first", KEY_HOME},
               {"last", KEY_END},      {"start", KEY_F5},        {"end", KEY_ESC},
               {"blank", KEY_B}};
  for (const auto& c : cases) {
    ASSERT_TRUE(sender.write(std::string(c.command) + "\n"));
    ASSERT_EQ(sender.readLine(), "ok") << c.command;
    std::vector<int> values;
    EXPECT_TRUE(vessaro::testing::waitFor([&] {
      input_event event;
      while (libevdev_next_event(node.description, LIBEVDEV_READ_FLAG_NORMAL, &event) == 0) {
        if (event.type == EV_KEY) {
          EXPECT_EQ(event.code, c.code) << c.command;
          values.push_back(event.value);
        }
      }
      return values.size() >= 2;
    })) << c.command;
    EXPECT_EQ(values, (std::vector<int>{1, 0})) << c.command;
  }

  // Killed, the device goes with the process, and the kernel releases what it held.
  sender.signal(SIGKILL);
  ASSERT_TRUE(sender.waitForExit());
  EXPECT_TRUE(vessaro::testing::waitFor([&] {
    EventNode gone;
    return !findSendersDevice(gone);
  }));
}

// The check makes the key device as a start would, and takes it away again when it ends.
TEST(UinputSender, TheCheckMakesTheDeviceAndLeavesNoneBehind) {
  if (::access(device, W_OK) != 0) GTEST_SKIP() << "this kernel has no writable " << device;
  auto arguments = testing::senderArguments(device);
  arguments.insert(arguments.begin() + 1, "--check");
  ChildProgram sender(
      {arguments, {"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=wayland-0"}, std::nullopt});
  EXPECT_EQ(sender.readLine(), "ready uinput") << sender.errorOutput();
  EXPECT_EQ(sender.waitForExit(), 0);
  EventNode node;
  EXPECT_FALSE(findSendersDevice(node));
}

}  // namespace
}  // namespace vessaro::keys
