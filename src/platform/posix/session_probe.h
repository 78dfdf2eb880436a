#pragma once

#include "platform/trust_decision.h"

namespace vessaro::platform {

// Reads the session's facts from the environment and the kernel's input device.
SessionFacts probeSession();

}  // namespace vessaro::platform
