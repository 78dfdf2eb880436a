#pragma once

#include <string>

#include "platform/session_facts.h"

namespace vessaro::platform {

// The kernel's device for made-up input, through which key presses reach every session.
inline constexpr const char* uinputDevicePath = "/dev/uinput";

// Reads the session's facts from the environment and the kernel's input device.
SessionFacts probeSession();

// The same with the input device at another path; the key sender takes one on its command line
// so that its tests can stand another device in for it.
SessionFacts probeSessionWithDevice(const std::string& uinputPath);

}  // namespace vessaro::platform
