#pragma once

#include <functional>
#include <string>

namespace vessaro::platform {

// What decides whether this session lets a program send synthetic key presses, which is what
// slide control needs on Linux (there is no per-program trust switch to query).
struct SessionFacts {
  std::string sessionType;      // XDG_SESSION_TYPE, empty when unset
  std::string waylandDisplay;   // WAYLAND_DISPLAY, empty when unset
  std::string x11Display;       // DISPLAY, empty when unset
  bool uinputWritable = false;  // /dev/uinput is a device that this user may write

  bool operator==(const SessionFacts&) const = default;
};

enum class SessionKind { x11, wayland, none };

// The session's display system: the declared session type wins; without one (a plain
// terminal login, a test display) the display variables tell, Wayland before X11 because a
// Wayland session also sets DISPLAY for its X11 compatibility server.
SessionKind sessionKind(const SessionFacts& facts);

// X11 lets any client send key presses; Wayland only lets them through the kernel's input
// device; without a display there is nothing to send them to.
bool maySendSyntheticKeys(const SessionFacts& facts);

using SessionProbe = std::function<SessionFacts()>;

}  // namespace vessaro::platform
