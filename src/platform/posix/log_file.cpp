#include "platform/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/own_entries.h"
#include "platform/posix/system_error.h"

namespace vessaro::platform {
namespace {

FileIdentity identityFrom(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

std::optional<FileIdentity> identityAt(const std::filesystem::path& path) {
  struct stat info = {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return identityFrom(info);
}

std::optional<FileIdentity> identityOf(const FileHandle& handle) {
  struct stat info = {};
  if (::fstat(handle.descriptor(), &info) != 0) return std::nullopt;
  return identityFrom(info);
}

Result<UniqueFd> removeOldestLog(const std::filesystem::path& path) {
  // Only what is a regular file by its name is opened (a pipe or a device could wait or act),
  // and opened in a way that cannot follow a link put there since or wait.
  UniqueFd held;
  struct stat info = {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    held.reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  }
  if (auto removed = removeFileOrLink(path); !removed) return removed.error();
  return held;
}

Result<void> emptyLog(FileHandle& handle) {
  // The handle appends (O_APPEND), so the next write starts the emptied file.
  if (::ftruncate(handle.descriptor(), 0) != 0) {
    return posix::systemError("Cannot empty the log", errno);
  }
  return {};
}

}  // namespace vessaro::platform
