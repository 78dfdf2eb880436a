#pragma once

#include <filesystem>

#include "base/error.h"
#include "platform/unique_fd.h"

namespace vessaro::platform {

// How a file the program writes in its data folder is opened.
enum class DataFileMode {
  append,   // kept, every write goes to its end (app.log)
  replace,  // emptied once it is known to be a regular file (the accessibility marker)
};

// Opens a file in the data folder for writing, creating it with exactly `createMode` when it
// is missing. Unlike a plain open(), it never follows a link at the path and never blocks
// (a pipe with no reader would hold the caller for ever), and it hands out only a regular
// file: anything else is closed again untouched (never truncated, never written) and
// reported with the cause `Error::Cause::notRegularFile`.
Result<UniqueFd> openDataFile(const std::filesystem::path& path, DataFileMode mode,
                              unsigned createMode);

}  // namespace vessaro::platform
