#include "platform/posix/session_probe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace vessaro::platform {
namespace {

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Only a device counts: writing to a missing /dev/uinput as root leaves a regular file there,
// which takes the writes and presses nothing.
bool writableDevice(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) return false;
  return ::access(path.c_str(), W_OK) == 0;
}

}  // namespace

SessionFacts probeSession() {
  return probeSessionWithDevice(uinputDevicePath);
}

SessionFacts probeSessionWithDevice(const std::string& uinputPath) {
  SessionFacts facts;
  facts.sessionType = environmentValue("XDG_SESSION_TYPE");
  facts.waylandDisplay = environmentValue("WAYLAND_DISPLAY");
  facts.x11Display = environmentValue("DISPLAY");
  facts.uinputWritable = writableDevice(uinputPath);
  return facts;
}

}  // namespace vessaro::platform
