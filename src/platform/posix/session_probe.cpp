#include "platform/posix/session_probe.h"

#include <unistd.h>

#include <cstdlib>

namespace vessaro::platform {
namespace {

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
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
  facts.uinputWritable = ::access(uinputPath.c_str(), W_OK) == 0;
  return facts;
}

}  // namespace vessaro::platform
