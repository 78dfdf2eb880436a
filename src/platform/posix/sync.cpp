#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/files.h"
#include "platform/posix/directory_listing.h"
#include "platform/posix/system_error.h"
#include "platform/unique_fd.h"

namespace vessaro::platform::files {
namespace {

using posix::systemError;

// O_NONBLOCK: a fifo that took the entry's place never holds the open up; O_NOFOLLOW: a link
// is never synced through.
UniqueFd openForSync(const path& p, bool followLink = false) {
  return UniqueFd(
      ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW)));
}

int retried(int (*call)(int), int fd) {
  int result = 0;
  do {
    result = call(fd);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

Result<void> syncItem(const path& p, bool followLink) {
  const std::string what = "Cannot save " + p.string() + " to disk";
  UniqueFd fd = openForSync(p, followLink);
  if (!fd.valid()) return systemError(what, errno);
  if (retried(::fsync, fd.get()) != 0) return systemError(what, errno);
  return {};
}

Result<void> syncFileSystem(const path& p) {
  const std::string what = "Cannot save " + p.string() + " to disk";
  UniqueFd fd = openForSync(p);
  if (!fd.valid()) return systemError(what, errno);
  if (retried(::syncfs, fd.get()) != 0) return systemError(what, errno);
  return {};
}

namespace {

// Empties and removes the folder; goes on past what it cannot remove. `first` keeps the
// first failure.
void removeFolder(const path& p, const struct stat& info, const std::function<bool()>& stopped,
                  std::optional<Error>& first) {
  // Emptying a folder needs write and search permission on it, which a copy of a read-only
  // folder lacks (root never notices). Failing here shows in what follows.
  if ((info.st_mode & S_IRWXU) != S_IRWXU)
    (void)::chmod(p.c_str(), (info.st_mode & 07777) | S_IRWXU);
  auto names = posix::listDirectory(p);
  if (!names) {
    if (!first) first = names.error();
    return;
  }
  for (const auto& name : names.value()) {
    if (stopped && stopped()) return;
    const path child = p / name;
    struct stat childInfo {};
    if (::lstat(child.c_str(), &childInfo) != 0) {
      if (errno != ENOENT && !first) first = systemError("Cannot remove " + child.string(), errno);
      continue;
    }
    if (S_ISDIR(childInfo.st_mode)) {
      removeFolder(child, childInfo, stopped, first);
    } else if (::unlink(child.c_str()) != 0 && !first) {
      first = systemError("Cannot remove " + child.string(), errno);
    }
  }
  if (::rmdir(p.c_str()) != 0 && !first) first = systemError("Cannot remove " + p.string(), errno);
}

}  // namespace

Result<void> removeTree(const path& p, const std::function<bool()>& stopped) {
  struct stat info {};
  if (::lstat(p.c_str(), &info) != 0) return systemError("Cannot remove " + p.string(), errno);
  if (!S_ISDIR(info.st_mode)) {
    return Error{"Cannot remove " + p.string() + ": it is not a folder that Vessaro made"};
  }
  std::optional<Error> first;
  removeFolder(p, info, stopped, first);
  if (first) return *first;
  return {};
}

}  // namespace vessaro::platform::files
