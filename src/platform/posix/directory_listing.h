#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"

namespace vessaro::platform::posix {

// The names in a folder, without "." and "..", in the order the system gives them.
Result<std::vector<std::string>> listDirectory(const std::filesystem::path& folder);

}  // namespace vessaro::platform::posix
