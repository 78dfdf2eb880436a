/*
 * Reduces a path or an open handle to the device and inode numbers that tell one file from
 * another, and cuts an open log to zero length through its handle.
 */
#include "platform/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/system_error.h"

namespace vessaro::platform {
namespace {

FileIdentity identityFrom(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

std::optional<FileIdentity> identityAt(const std::filesystem::path& path) {
  struct stat info = {};
  // lstat() looks at a link itself, so a link at the path gives its own identity and not its
  // target's.
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return identityFrom(info);
}

std::optional<FileIdentity> identityOf(const FileHandle& handle) {
  struct stat info = {};
  if (::fstat(handle.descriptor(), &info) != 0) return std::nullopt;
  return identityFrom(info);
}

Result<void> emptyLog(FileHandle& handle) {
  // The handle appends (O_APPEND), so the next write starts the emptied file.
  if (::ftruncate(handle.descriptor(), 0) != 0) {
    return posix::systemError("Cannot empty the log", errno);
  }
  return {};
}

}  // namespace vessaro::platform
