/*
 * Collects the entry names of one folder, giving an error instead of a partial list when opening
 * or reading fails.
 */
#include "platform/posix/directory_listing.h"

#include <dirent.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "platform/posix/system_error.h"

namespace vessaro::platform::posix {

Result<std::vector<std::string>> listDirectory(const std::filesystem::path& folder) {
  const std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), ::closedir);
  if (!directory) return systemError("Cannot read the folder " + folder.string(), errno);
  std::vector<std::string> names;
  for (;;) {
    // readdir() returns null both at the end and on failure; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    const dirent* entry = ::readdir(directory.get());
    if (entry == nullptr) {
      if (errno != 0) return systemError("Cannot read the folder " + folder.string(), errno);
      return names;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    // Copied, since the next readdir() may overwrite the entry.
    names.emplace_back(name);
  }
}

}  // namespace vessaro::platform::posix
