#include "platform/posix/session_probe.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace vessaro::platform {
namespace {

using vessaro::testing::TempDir;

// Only a device that this user may write lets key presses through; root passes every
// permission check, so each case is probed by an unprivileged user too.
TEST(SessionProbe, OnlyADeviceThisUserMayWriteCountsAsTheInputDevice) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const auto plainFile = (dir.path() / "uinput-file").string();
  vessaro::testing::writeFile(plainFile, "");
  ::chmod(plainFile.c_str(), 0666);
  const auto rootsDevice = (dir.path() / "uinput-roots").string();
  ASSERT_EQ(::mknod(rootsDevice.c_str(), S_IFCHR | 0600, ::makedev(1, 3)), 0)
      << std::strerror(errno);
  struct Case {
    const char* what;
    std::string path;
    bool forRoot, forOtherUser;
  };
  const Case cases[] = {
      {"no device", (dir.path() / "missing").string(), false, false},
      {"a plain file anyone may write", plainFile, false, false},
      {"a device anyone may write", "/dev/null", true, true},
      {"a device only root may write", rootsDevice, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(probeSessionWithDevice(c.path).uinputWritable, c.forRoot) << c.what;
    const int asOtherUser = vessaro::testing::runAsUnprivilegedUser(
        [&] { return probeSessionWithDevice(c.path).uinputWritable ? 1 : 0; });
    EXPECT_EQ(asOtherUser, c.forOtherUser ? 1 : 0) << c.what;
  }
}

}  // namespace
}  // namespace vessaro::platform
