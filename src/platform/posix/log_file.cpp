#include "platform/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/posix/system_error.h"
#include "platform/unique_fd.h"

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

Result<std::shared_ptr<FileHandle>> openLogForAppending(const std::filesystem::path& path,
                                                        unsigned createMode) {
  UniqueFd fd(::open(path.c_str(),
                     O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                     createMode & 07777));
  if (!fd.valid()) return posix::systemError("Cannot open " + path.string(), errno);
  struct stat info = {};
  if (::fstat(fd.get(), &info) != 0)
    return posix::systemError("Cannot examine " + path.string(), errno);
  if (!S_ISREG(info.st_mode)) return Error{"Not a regular file: " + path.string()};
  return std::make_shared<FileHandle>(std::move(fd));
}

}  // namespace vessaro::platform
