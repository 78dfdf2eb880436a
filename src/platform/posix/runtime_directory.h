#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/error.h"

namespace vessaro::platform {

// Where this user's private sockets may live, as the environment gives it.
struct RuntimePlaces {
  std::string xdgRuntimeDir;  // XDG_RUNTIME_DIR, empty when unset
  std::string xdgCacheHome;   // XDG_CACHE_HOME, empty when unset
  std::string home;           // the home folder
};

// The longest path a local socket may have (the kernel's limit, without the final zero byte).
std::size_t longestSocketPath();

// The folder for this user's private sockets, where a name of `nameLength` bytes still makes
// a socket path the kernel accepts:
// - $XDG_RUNTIME_DIR when it names an absolute path of a real folder of this user with mode
//   0700 (in a shared one, another user could listen on the socket's name first);
// - otherwise "vessaro" in the user's cache folder ($XDG_CACHE_HOME, else ~/.cache), made with
//   mode 0700. Only this user can create a name there, unlike in a shared temporary folder. The
//   cache folder must be this user's and writable by nobody else; an existing "vessaro" folder
//   must be a real folder of this user, and is made private when it is not.
// The error says why no folder can be had, in words for the person at the terminal.
Result<std::filesystem::path> userRuntimeDirectory(const RuntimePlaces& places,
                                                   std::size_t nameLength);
// The same from the program's environment (the home folder from the password database when
// HOME is unset).
Result<std::filesystem::path> userRuntimeDirectory(std::size_t nameLength);

unsigned currentUserId();

}  // namespace vessaro::platform
