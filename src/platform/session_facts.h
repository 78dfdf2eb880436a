#pragma once

#include <functional>
#include <string>

namespace vessaro::platform {

// What decides whether this session lets a program send synthetic key presses, which is what
// slide control needs on Linux (there is no per-program switch to query). The rule that reads
// them is the key-press permission's own (permissions/key_press_rule.h).
struct SessionFacts {
  std::string sessionType;      // XDG_SESSION_TYPE, empty when unset
  std::string waylandDisplay;   // WAYLAND_DISPLAY, empty when unset
  std::string x11Display;       // DISPLAY, empty when unset
  bool uinputWritable = false;  // /dev/uinput is a device that this user may write

  bool operator==(const SessionFacts&) const = default;
};

using SessionProbe = std::function<SessionFacts()>;

}  // namespace vessaro::platform
