#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <vector>

#include "platform/files.h"
#include "platform/posix/directory_listing.h"
#include "platform/posix/system_error.h"
#include "platform/unique_fd.h"

namespace vessaro::platform::files {
namespace {

using posix::systemError;

constexpr std::size_t kCopyBufferSize = 1 << 20;
// What the kernel copies at a time: small enough that progress and a stop request are seen
// several times a second on a slow disk.
constexpr std::size_t kKernelCopyPiece = 8 << 20;

constexpr const char* stoppedReason = "the copy was stopped";

std::string copyWhat(const path& from, const path& to) {
  return "Cannot copy " + from.string() + " to " + to.string();
}

// Returns false when the observer asks to stop.
bool tell(const CopyOptions& options, std::uint64_t bytes, std::size_t entries) {
  return !options.progress || options.progress(bytes, entries);
}

// Copies the rest of `in` to `out`. Returns 0, an errno, or -1 when asked to stop.
int copyData(int in, int out, const CopyOptions& options) {
  // In the kernel first (no copy through this process, and a reflink where the file system
  // has one); read and write where the kernel cannot (another file system, an old kernel).
  bool copiedAny = false;
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kKernelCopyPiece, 0);
    if (n > 0) {
      copiedAny = true;
      if (!tell(options, static_cast<std::uint64_t>(n), 0)) return -1;
      continue;
    }
    if (n == 0 && copiedAny) return 0;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
        errno != EPERM) {
      return errno;
    }
    break;  // unsupported here, or nothing copied (some files report no size): read them
  }
  std::vector<char> buffer(kCopyBufferSize);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (ssize_t written = 0; written < n;) {
      const ssize_t w =
          ::write(out, buffer.data() + written, static_cast<std::size_t>(n - written));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      written += w;
    }
    if (!tell(options, static_cast<std::uint64_t>(n), 0)) return -1;
  }
}

Error dataFailure(const path& from, const path& to, int problem) {
  if (problem < 0) return Error{copyWhat(from, to) + ": " + stoppedReason};
  return systemError(copyWhat(from, to), problem);
}

// The copy keeps the times of the original, as a backup should; a failure here loses no data
// and is not reported.
void keepTimes(const path& to, const struct stat& info) {
  const timespec times[2] = {info.st_atim, info.st_mtim};
  ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

Result<void> copyFile(const path& from, const path& to, const struct stat& info,
                      const CopyOptions& options) {
  // O_NONBLOCK: should a pipe have taken the file's place since it was looked at, the open
  // fails instead of waiting for a writer; the fstat below then refuses it.
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!in.valid()) return systemError(copyWhat(from, to), errno);
  struct stat opened {};
  if (::fstat(in.get(), &opened) != 0) return systemError(copyWhat(from, to), errno);
  if (!S_ISREG(opened.st_mode)) return Error{copyWhat(from, to) + ": not a regular file"};
  // O_EXCL: an existing target (a link too, even one that points nowhere) is never written.
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!out.valid()) return systemError(copyWhat(from, to), errno);
  if (const int problem = copyData(in.get(), out.get(), options)) {
    return dataFailure(from, to, problem);
  }
  if (::fchmod(out.get(), info.st_mode & 07777) != 0) {
    return systemError(copyWhat(from, to), errno);
  }
  const timespec times[2] = {info.st_atim, info.st_mtim};
  ::futimens(out.get(), times);
  // Only a hint: what it cannot start now, the later sync writes.
  if (options.startWriteback) (void)::sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  return {};
}

Result<void> copyLink(const path& from, const path& to, const struct stat& info) {
  std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 256), '\0');
  for (;;) {
    const ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
    if (n < 0) return systemError(copyWhat(from, to), errno);
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      break;
    }
    target.resize(target.size() * 2);  // it grew since lstat()
  }
  if (::symlink(target.c_str(), to.c_str()) != 0) return systemError(copyWhat(from, to), errno);
  keepTimes(to, info);
  return {};
}

Result<void> copyEntry(const path& from, const path& to, const struct stat& info,
                       const CopyOptions& options);

Result<void> copyFolder(const path& from, const path& to, const struct stat& info,
                        const CopyOptions& options, bool top = false) {
  auto names = posix::listDirectory(from);
  if (!names) return names.error();
  // Writable for the owner while it fills; the original's mode comes at the end.
  if (::mkdir(to.c_str(), 0700) != 0) return systemError(copyWhat(from, to), errno);
  for (const auto& name : names.value()) {
    if (top && options.skipAtTop && options.skipAtTop(name)) continue;
    const path child = from / name;
    struct stat childInfo {};
    if (::lstat(child.c_str(), &childInfo) != 0) {
      return systemError(copyWhat(child, to / name), errno);
    }
    if (auto copied = copyEntry(child, to / name, childInfo, options); !copied) return copied;
  }
  if (::chmod(to.c_str(), info.st_mode & 07777) != 0) {
    return systemError(copyWhat(from, to), errno);
  }
  keepTimes(to, info);
  return {};
}

Result<void> copyOne(const path& from, const path& to, const struct stat& info,
                     const CopyOptions& options) {
  if (S_ISDIR(info.st_mode)) return copyFolder(from, to, info, options);
  if (S_ISREG(info.st_mode)) return copyFile(from, to, info, options);
  if (S_ISLNK(info.st_mode)) return copyLink(from, to, info);
  // A fifo or socket is made anew, as "cp -a" does; a device needs privileges and fails.
  if (::mknod(to.c_str(), info.st_mode, info.st_rdev) != 0) {
    return systemError(copyWhat(from, to), errno);
  }
  return {};
}

Result<void> copyEntry(const path& from, const path& to, const struct stat& info,
                       const CopyOptions& options) {
  if (auto copied = copyOne(from, to, info, options); !copied) return copied;
  if (!tell(options, 0, 1)) return Error{copyWhat(from, to) + ": " + stoppedReason};
  return {};
}

// Whether `inner` is `outer` or lies inside it, both resolved on disk as far as they exist.
bool liesWithin(const path& inner, const path& outer) {
  std::error_code ignored;
  const path resolvedOuter = std::filesystem::weakly_canonical(outer, ignored);
  const path resolvedInner = std::filesystem::weakly_canonical(inner, ignored);
  if (resolvedOuter.empty() || resolvedInner.empty()) return false;
  auto [outerEnd, innerAt] = std::mismatch(resolvedOuter.begin(), resolvedOuter.end(),
                                           resolvedInner.begin(), resolvedInner.end());
  return outerEnd == resolvedOuter.end() ||
         (std::next(outerEnd) == resolvedOuter.end() && outerEnd->empty());
}

}  // namespace

Result<void> copyItem(const path& from, const path& to, const CopyOptions& options) {
  struct stat info {};
  const int looked =
      options.followTopLink ? ::stat(from.c_str(), &info) : ::lstat(from.c_str(), &info);
  if (looked != 0) return systemError(copyWhat(from, to), errno);
  // A folder copied into itself would grow for as long as it is copied.
  if (S_ISDIR(info.st_mode) && liesWithin(to, from)) {
    return Error{copyWhat(from, to) + ": the target lies inside the folder that is copied"};
  }
  if (S_ISDIR(info.st_mode) && options.skipAtTop) {
    if (auto copied = copyFolder(from, to, info, options, true); !copied) return copied;
    if (!tell(options, 0, 1)) return Error{copyWhat(from, to) + ": " + stoppedReason};
    return {};
  }
  return copyEntry(from, to, info, options);
}

}  // namespace vessaro::platform::files
