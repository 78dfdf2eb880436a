#include "platform/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/file_kind.h"
#include "platform/posix/system_error.h"

namespace vessaro::platform {
namespace {

Error refused(const std::filesystem::path& path, mode_t mode) {
  return Error{path.string() + " is " + posix::fileKindOf(mode) + ", not a regular file",
               Error::Cause::notRegularFile};
}

Error failed(const std::filesystem::path& path, int error) {
  return posix::systemError("Cannot open " + path.string() + " for writing", error);
}

}  // namespace

Result<UniqueFd> openDataFile(const std::filesystem::path& path, DataFileMode mode,
                              unsigned createMode) {
  // O_NOFOLLOW: a link at the path is refused (ELOOP), also one that points nowhere, which
  // O_CREAT would otherwise create a file through. O_NONBLOCK: opening a pipe that has no
  // reader fails (ENXIO) instead of waiting for one.
  const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC |
                    (mode == DataFileMode::append ? O_APPEND : 0);
  bool created = true;
  UniqueFd fd(::open(path.c_str(), flags | O_CREAT | O_EXCL, createMode & 07777));
  if (!fd.valid() && errno == EEXIST) {
    created = false;
    fd.reset(::open(path.c_str(), flags));
  }
  if (!fd.valid()) {
    const int problem = errno;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      return refused(path, info.st_mode);
    }
    return failed(path, problem);
  }

  // What was opened is judged by the descriptor itself, so nothing can be swapped in between.
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return failed(path, errno);
  if (!S_ISREG(info.st_mode)) return refused(path, info.st_mode);
  // open() applies the umask; a new file gets exactly the mode asked for.
  if (created && ::fchmod(fd.get(), createMode & 07777) != 0) return failed(path, errno);
  if (mode == DataFileMode::replace && ::ftruncate(fd.get(), 0) != 0) return failed(path, errno);
  return fd;
}

}  // namespace vessaro::platform
