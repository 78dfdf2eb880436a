#pragma once

#include <filesystem>

#include "base/error.h"

namespace vessaro {

// Succeeds when an import source and the data directory are apart. Fails, saying why for the
// person, when the source is that directory, lies inside it or contains it: copying would then
// replace entries with themselves or copy the data into itself. Paths are compared whole
// component by component after resolving links, "." and "..", never as text prefixes.
Result<void> checkSourceApart(const std::filesystem::path& source,
                              const std::filesystem::path& dataDir);

}  // namespace vessaro
