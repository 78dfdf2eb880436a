#pragma once

#include "platform/session_facts.h"

namespace vessaro {

enum class SessionKind { x11, wayland, none };

// The session's display system: the declared session type wins; without one (a plain
// terminal login, a test display) the display variables tell, Wayland before X11 because a
// Wayland session also sets DISPLAY for its X11 compatibility server.
SessionKind sessionKind(const platform::SessionFacts& facts);

// The key-press permission's rule, the one copy that both what the person is told and what the
// key sender does follow: X11 lets any client send key presses; Wayland only lets them through
// the kernel's input device; without a display there is nothing to send them to.
bool maySendSyntheticKeys(const platform::SessionFacts& facts);

}  // namespace vessaro
