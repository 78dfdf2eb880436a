#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"

namespace vessaro::platform {

// What sits at a path, judged without following a link there.
enum class EntryKind { none, regularFile, link, other };

struct Entry {
  EntryKind kind = EntryKind::none;
  std::string what;  // for a person: "a folder", "a named pipe", ...; empty when none
};

// Looks at the path only (lstat): never opens, never follows a link. A path that cannot be
// looked at counts as none; whatever is then tried with it reports the real cause.
Entry entryAt(const std::filesystem::path& path);

// Removes the regular file or link at the path and nothing else: a folder, pipe, socket or
// device there is left as it is, and the failure says what it is.
Result<void> removeFileOrLink(const std::filesystem::path& path);

// Up to `limit` bytes of the regular file at the path, a link there followed only to a
// regular file. A folder, pipe or device is never opened; none when no readable regular file
// is there.
std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t limit);

}  // namespace vessaro::platform
