#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/error.h"
#include "platform/file_handle.h"
#include "platform/unique_fd.h"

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

// Removes the oldest log as removeFileOrLink does (a regular file or a link, nothing else),
// but hands back the removed file still open: freeing its data (for a full log, thousands of
// cached pages) then waits until the descriptor is closed, which the caller can do on a thread
// where it holds nothing up. The descriptor is empty when a link was removed.
Result<UniqueFd> removeOldestLog(const std::filesystem::path& path);

// Empties the open log in place (its name, owner and permissions stay), for a log that has
// nowhere to rotate to.
Result<void> emptyLog(FileHandle& handle);

}  // namespace vessaro::platform
