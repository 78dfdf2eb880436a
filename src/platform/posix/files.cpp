#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/directory_listing.h"
#include "platform/posix/system_error.h"
#include "platform/posix/write_all.h"
#include "platform/unique_fd.h"

namespace vessaro::platform::files {

using posix::systemError;

bool exists(const path& p) {
  struct stat info {};
  return ::stat(p.c_str(), &info) == 0;
}

bool entryExists(const path& p) {
  struct stat info {};
  return ::lstat(p.c_str(), &info) == 0;
}

Result<void> checkLinkIsOwn(const path& p) {
  struct stat link {};
  if (::lstat(p.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return {};
  const path holder = p.has_parent_path() ? p.parent_path() : path(".");
  struct stat folder {};
  if (::stat(holder.c_str(), &folder) != 0) {
    return systemError("Cannot check the link " + p.string(), errno);
  }
  const uid_t me = ::geteuid();
  const auto trusted = [me](uid_t owner) { return owner == me || owner == 0; };
  const bool othersMayReplace =
      (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (folder.st_mode & S_ISVTX) == 0;
  if (trusted(link.st_uid) && trusted(folder.st_uid) && !othersMayReplace) return {};
  return Error{"The folder " + p.string() +
               " is a link that another user could replace, so Vessaro does not follow it. "
               "Make it a real folder, or a link that you own in a folder only you can write "
               "to."};
}

namespace {

bool isDirectory(const path& p) {
  struct stat info {};
  return ::stat(p.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates one directory with exactly `mode`; an existing directory is left as it is.
Result<void> makeDirectory(const path& p, unsigned mode) {
  if (::mkdir(p.c_str(), mode & 07777) == 0) {
    // mkdir() applies the umask; the mode asked for is the mode given.
    if (::chmod(p.c_str(), mode & 07777) != 0) {
      return systemError("Cannot set the permissions of the folder " + p.string(), errno);
    }
    return {};
  }
  const int problem = errno;
  if (problem == EEXIST) {
    if (isDirectory(p)) return {};
    return systemError("Cannot create the folder " + p.string(), ENOTDIR);
  }
  return systemError("Cannot create the folder " + p.string(), problem);
}

Result<void> writeWhole(int fd, const path& p, std::string_view contents) {
  if (const int problem = posix::writeAll(fd, contents)) {
    return systemError("Cannot write the file " + p.string(), problem);
  }
  return {};
}

}  // namespace

Result<void> createDirectory(const path& p, bool withParents, unsigned mode) {
  if (!withParents) return makeDirectory(p, mode);
  path prefix;
  for (const path& part : p) {
    prefix /= part;
    if (part.empty() || part == part.root_path() || isDirectory(prefix)) continue;
    if (auto made = makeDirectory(prefix, mode); !made) return made;
  }
  return {};
}

Result<void> createFile(const path& p, std::string_view contents, unsigned mode) {
  UniqueFd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777));
  if (fd.valid()) {
    // open() applies the umask; a new file gets exactly the mode asked for.
    if (::fchmod(fd.get(), mode & 07777) != 0) {
      return systemError("Cannot set the permissions of the file " + p.string(), errno);
    }
    return writeWhole(fd.get(), p, contents);
  }
  if (errno != EEXIST) return systemError("Cannot create the file " + p.string(), errno);
  // An existing file gets the new contents and keeps its mode.
  fd.reset(::open(p.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (!fd.valid()) return systemError("Cannot create the file " + p.string(), errno);
  return writeWhole(fd.get(), p, contents);
}

Result<std::vector<std::string>> contentsOfDirectory(const path& p) {
  return posix::listDirectory(p);
}

Result<void> moveItem(const path& from, const path& to) {
  const std::string what = "Cannot move " + from.string() + " to " + to.string();
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return {};
  }
  const int problem = errno;
  if (problem != EINVAL) return systemError(what, problem);
  // A file system without RENAME_NOREPLACE says EINVAL (as does moving a folder into itself,
  // which the plain rename below refuses the same way). The check and the rename are then
  // two steps, which is all such a file system allows.
  struct stat info {};
  if (::lstat(to.c_str(), &info) == 0) return systemError(what, EEXIST);
  if (::rename(from.c_str(), to.c_str()) != 0) return systemError(what, errno);
  return {};
}

Result<void> removeItem(const path& p) {
  struct stat info {};
  if (::lstat(p.c_str(), &info) != 0) return systemError("Cannot remove " + p.string(), errno);
  if (S_ISDIR(info.st_mode)) {
    // Emptying a folder needs write and search permission on it, which a copy of a
    // read-only folder lacks (root never notices). Failing here shows in the rmdir below.
    if ((info.st_mode & S_IRWXU) != S_IRWXU)
      (void)::chmod(p.c_str(), (info.st_mode & 07777) | S_IRWXU);
    auto names = posix::listDirectory(p);
    if (!names) return names.error();
    for (const auto& name : names.value()) {
      if (auto removed = removeItem(p / name); !removed) return removed;
    }
    if (::rmdir(p.c_str()) != 0) return systemError("Cannot remove " + p.string(), errno);
    return {};
  }
  // A link is removed itself; what it points to stays.
  if (::unlink(p.c_str()) != 0) return systemError("Cannot remove " + p.string(), errno);
  return {};
}

Result<void> replaceFile(const path& p, std::string_view contents, unsigned mode) {
  path draft = p;
  draft += ".new-" + std::to_string(::getpid());
  UniqueFd fd(
      ::open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777));
  if (!fd.valid()) return systemError("Cannot create the file " + draft.string(), errno);
  Result<void> written;
  if (::fchmod(fd.get(), mode & 07777) != 0) {
    written = systemError("Cannot set the permissions of the file " + draft.string(), errno);
  }
  if (written) written = writeWhole(fd.get(), p, contents);
  fd.reset();
  if (written && ::rename(draft.c_str(), p.c_str()) != 0) {
    written = systemError("Cannot write the file " + p.string(), errno);
  }
  if (!written) ::unlink(draft.c_str());
  return written;
}

}  // namespace vessaro::platform::files
