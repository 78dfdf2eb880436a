/*
 * Picks a folder for the user's sockets, trying the session's folder first and then one under the
 * cache folder. The overload without places gathers them from the environment and the password
 * database, and leaves the checks to the other. The session's folder is only looked at, while the
 * fallback is created and made private if need be. The order counts: the path length is checked
 * before anything is created, and the cache folder's owner and mode before a folder is made in it.
 */
#include "platform/posix/runtime_directory.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/unique_fd.h"

namespace vessaro::platform {
namespace {

namespace fs = std::filesystem;

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  // Unset and empty variables both come back as an empty string, so callers need only test
  // empty().
  return value == nullptr ? std::string() : std::string(value);
}

bool fits(const fs::path& folder, std::size_t nameLength) {
  // The 1 is the slash between folder and name. Where the longest path is 107 bytes, a name of 12
  // leaves 94 for the folder.
  return folder.string().size() + 1 + nameLength <= longestSocketPath();
}

bool isPrivateFolderOfThisUser(const std::string& folder) {
  struct stat info = {};
  // The mask 07777 covers the set-id and sticky bits too, so mode 01700 is refused as well as
  // 0750.
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::getuid() && (info.st_mode & 07777) == 0700;
}

Error cannotKeep(const std::string& why) {
  return Error{"Vessaro cannot keep a single instance: " + why +
               ". Set XDG_RUNTIME_DIR to a private folder of yours (mode 0700)."};
}

// Creates the missing folders of `folder` with mode 0700, as the base directory rules ask for
// the cache folder.
bool makeFolders(const fs::path& folder) {
  fs::path made;
  for (const auto& part : folder) {
    made /= part;
    // For "/a/b" this tries "/", "/a" and "/a/b". A name that exists is passed over with its mode
    // unchanged, even if it is no folder, so the caller has to check the result.
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

unsigned currentUserId() {
  return static_cast<unsigned>(::getuid());
}

std::size_t longestSocketPath() {
  return sizeof(sockaddr_un::sun_path) - 1;
}

Result<fs::path> userRuntimeDirectory(const RuntimePlaces& places, std::size_t nameLength) {
  const std::string& session = places.xdgRuntimeDir;
  // A session folder that fails one of these tests is no error; the search goes on with the cache
  // folder.
  if (!session.empty() && session.front() == '/' && isPrivateFolderOfThisUser(session) &&
      fits(session, nameLength)) {
    return fs::path(session);
  }

  fs::path cache;
  if (!places.xdgCacheHome.empty() && places.xdgCacheHome.front() == '/') {
    cache = places.xdgCacheHome;
  } else if (!places.home.empty() && places.home.front() == '/') {
    cache = fs::path(places.home) / ".cache";
  } else {
    return cannotKeep("neither XDG_RUNTIME_DIR nor a home folder is usable");
  }
  const fs::path folder = cache / "vessaro";
  if (!fits(folder, nameLength)) {
    return cannotKeep("the path of its socket in " + folder.string() + " would be longer than " +
                      std::to_string(longestSocketPath()) +
                      " bytes, the most a local socket allows");
  }
  if (!makeFolders(cache)) {
    return cannotKeep(std::string(std::strerror(errno)) + ": " + cache.string());
  }
  // Another user who may write the cache folder could put a folder of their choice in the
  // name's place.
  struct stat info = {};
  if (::stat(cache.c_str(), &info) != 0) {
    return cannotKeep(std::string(std::strerror(errno)) + ": " + cache.string());
  }
  // 022 holds the write bits of group and others: 0755 passes, while 0775 leaves 020 and is
  // refused.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 022) != 0) {
    return cannotKeep(cache.string() + " is not a folder of yours that only you may write");
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return cannotKeep(std::string(std::strerror(errno)) + ": " + folder.string());
  }
  // Checked and changed through one descriptor, so that what is checked is what is changed.
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // O_NOFOLLOW makes the open fail on a link, so a name that mkdir() found taken passes only as a
  // real folder of this user.
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || info.st_uid != ::getuid()) {
    return cannotKeep(folder.string() + " is not a folder of yours");
  }
  if ((info.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) {
    return cannotKeep(std::string(std::strerror(errno)) + ": " + folder.string());
  }
  return folder;
}

Result<fs::path> userRuntimeDirectory(std::size_t nameLength) {
  RuntimePlaces places{environmentValue("XDG_RUNTIME_DIR"), environmentValue("XDG_CACHE_HOME"),
                       environmentValue("HOME")};
  if (places.home.empty()) {
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir) {
      places.home = entry->pw_dir;
    }
  }
  return userRuntimeDirectory(places, nameLength);
}

}  // namespace vessaro::platform
