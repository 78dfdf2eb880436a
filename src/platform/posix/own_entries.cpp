/*
 * Looks at, removes and reads single entries, choosing by the kind the system reports. Looking and
 * removing go by lstat() and so concern a link itself, while reading goes by stat() and follows
 * it.
 */
#include "platform/own_entries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/file_kind.h"
#include "platform/posix/system_error.h"
#include "platform/unique_fd.h"

namespace vessaro::platform {

Entry entryAt(const std::filesystem::path& path) {
  struct stat info {};
  // An entry that cannot be examined, for whatever reason, gives the default Entry; the errno is
  // not passed on.
  if (::lstat(path.c_str(), &info) != 0) return {};
  if (S_ISREG(info.st_mode)) return {EntryKind::regularFile, posix::fileKindOf(info.st_mode)};
  if (S_ISLNK(info.st_mode)) return {EntryKind::link, posix::fileKindOf(info.st_mode)};
  return {EntryKind::other, posix::fileKindOf(info.st_mode)};
}

Result<void> removeFileOrLink(const std::filesystem::path& path) {
  const std::string what = "Cannot remove " + path.string();
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return posix::systemError(what, errno);
  if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
    return Error{what + ": it is " + posix::fileKindOf(info.st_mode) +
                 ", which Vessaro did not make"};
  }
  // unlink() never removes a folder, even one put there since the look above.
  if (::unlink(path.c_str()) != 0) return posix::systemError(what, errno);
  return {};
}

std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t limit) {
  // Looked at before it is opened: opening a pipe or a device can wait or act.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  // The kind is checked again on the descriptor, since the path may name something else by now.
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  std::string bytes(limit, '\0');
  std::size_t filled = 0;
  // One read() may return less than was asked for: with a limit of 10 and reads of 6 and 4, filled
  // goes 0, 6, 10. A longer file gives its first `limit` bytes, with no sign of the cut.
  while (filled < limit) {
    const ssize_t got = ::read(fd.get(), bytes.data() + filled, limit - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace vessaro::platform
