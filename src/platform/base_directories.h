#pragma once

#include "platform/task.h"

namespace vessaro::platform {

// The XDG base directory rules: a relative value of XDG_DATA_HOME, XDG_CONFIG_HOME,
// XDG_STATE_HOME, XDG_CACHE_HOME or XDG_RUNTIME_DIR is invalid and ignored, and so is a relative
// entry of XDG_DATA_DIRS or XDG_CONFIG_DIRS. Left in place, each reader would resolve it from
// its own working folder, and the program and the show services would disagree on where the
// data lives.
Environment withoutRelativeBaseDirectories(Environment environment);

// Applies the same rules to the program's own environment, so that every library in it and
// every child it starts sees only absolute base directories. Call it before any thread starts.
void dropRelativeBaseDirectories();

}  // namespace vessaro::platform
