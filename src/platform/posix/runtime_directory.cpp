#include "platform/posix/runtime_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vessaro::platform {

unsigned currentUserId() {
  return static_cast<unsigned>(::getuid());
}

Result<std::filesystem::path> userRuntimeDirectory(const std::string& xdgRuntimeDir,
                                                   const std::filesystem::path& temporaryRoot) {
  if (!xdgRuntimeDir.empty() && xdgRuntimeDir.front() == '/') {
    // Only the user's own folder that nobody else can enter: in a shared one, another user
    // could listen on the socket's name first.
    struct stat info = {};
    if (::lstat(xdgRuntimeDir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == ::getuid() && (info.st_mode & 07777) == 0700) {
      return std::filesystem::path(xdgRuntimeDir);
    }
  }
  const auto folder = temporaryRoot / ("vessaro-" + std::to_string(currentUserId()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return Error{std::string(std::strerror(errno)) + ": " + folder.string()};
  }
  struct stat info = {};
  if (::lstat(folder.c_str(), &info) != 0) {
    return Error{std::string(std::strerror(errno)) + ": " + folder.string()};
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
    return Error{"Not a private folder of this user: " + folder.string()};
  }
  return folder;
}

Result<std::filesystem::path> userRuntimeDirectory() {
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  return userRuntimeDirectory(value == nullptr ? std::string() : std::string(value), "/tmp");
}

}  // namespace vessaro::platform
