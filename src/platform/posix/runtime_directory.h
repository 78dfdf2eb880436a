#pragma once

#include <filesystem>
#include <string>

#include "platform/error.h"

namespace vessaro::platform {

// The folder for this user's private sockets: $XDG_RUNTIME_DIR when it names an absolute path
// of a real folder of this user with mode 0700, otherwise a folder "vessaro-<uid>" under the
// temporary root, made with mode 0700. An existing
// folder there is used only when it is a real folder (not a link) of this user that nobody else
// can enter; anything else could let another user answer in the program's place.
Result<std::filesystem::path> userRuntimeDirectory(const std::string& xdgRuntimeDir,
                                                   const std::filesystem::path& temporaryRoot);
// The same from the program's environment, with /tmp as the temporary root.
Result<std::filesystem::path> userRuntimeDirectory();

unsigned currentUserId();

}  // namespace vessaro::platform
