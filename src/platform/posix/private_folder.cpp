#include "platform/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"

namespace vessaro::platform {

FolderOwner makeOwnFolderPrivate(const std::filesystem::path& folder) {
  // Checked and changed through one descriptor, so that what is checked is what is changed.
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
  struct stat info = {};
  if (!fd.valid()) {
    // Another user's private folder cannot even be opened; its owner still shows.
    const bool denied = errno == EACCES;
    if (denied && ::stat(folder.c_str(), &info) == 0 && info.st_uid != ::geteuid()) {
      return FolderOwner::anotherUser;
    }
    return FolderOwner::unknown;
  }
  if (::fstat(fd.get(), &info) != 0) return FolderOwner::unknown;
  if (info.st_uid != ::geteuid()) return FolderOwner::anotherUser;
  // The owner's own folder: one that stays more open is no reason not to use it.
  if ((info.st_mode & 07777) != 0700) (void)::fchmod(fd.get(), 0700);
  return FolderOwner::thisUser;
}

}  // namespace vessaro::platform
