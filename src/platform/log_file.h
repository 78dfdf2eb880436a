#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/error.h"
#include "platform/file_handle.h"

namespace vessaro::platform {

// Which file a name or an open handle refers to.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What the path itself names (a link there is not followed); none when nothing is there.
std::optional<FileIdentity> identityAt(const std::filesystem::path& path);
// The file an open handle writes to.
std::optional<FileIdentity> identityOf(const FileHandle& handle);

// Empties the open log in place (its name, owner and permissions stay), for a log that has
// nowhere to rotate to.
Result<void> emptyLog(FileHandle& handle);

}  // namespace vessaro::platform
