#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "base/error.h"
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

// Closes the descriptors of removed logs on a thread of its own, one after another, so that
// whoever hands one over never waits for the file system to free its data (which, with a disk
// that is told of every freed block, can take a long while). The thread runs while any wait.
// With `limit` descriptors still waiting, a further one is closed by the caller
// itself, so that what is held back from the disk stays bounded. Destroying the queue closes
// what is left and waits until that is done.
class ClosingQueue {
 public:
  explicit ClosingQueue(std::size_t limit);
  ~ClosingQueue();
  ClosingQueue(const ClosingQueue&) = delete;
  ClosingQueue& operator=(const ClosingQueue&) = delete;

  void close(UniqueFd fd);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Empties the open log in place (its name, owner and permissions stay), for a log that has
// nowhere to rotate to.
Result<void> emptyLog(FileHandle& handle);

}  // namespace vessaro::platform
