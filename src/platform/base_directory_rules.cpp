#include "platform/base_directories.h"

#include <string>
#include <string_view>

namespace vessaro::platform {
namespace {

constexpr const char* singleFolders[] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME",
                                         "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};
constexpr const char* folderLists[] = {"XDG_DATA_DIRS", "XDG_CONFIG_DIRS"};

bool isAbsolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

// The absolute entries of a colon-separated list, in order.
std::string absoluteEntries(std::string_view list) {
  std::string kept;
  while (!list.empty()) {
    const auto colon = list.find(':');
    const std::string_view entry = list.substr(0, colon);
    if (isAbsolute(entry)) {
      if (!kept.empty()) kept += ':';
      kept += entry;
    }
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return kept;
}

}  // namespace

Environment withoutRelativeBaseDirectories(Environment environment) {
  for (const char* name : singleFolders) {
    const auto found = environment.find(name);
    if (found != environment.end() && !isAbsolute(found->second)) environment.erase(found);
  }
  for (const char* name : folderLists) {
    const auto found = environment.find(name);
    if (found == environment.end()) continue;
    found->second = absoluteEntries(found->second);
    if (found->second.empty()) environment.erase(found);
  }
  return environment;
}

}  // namespace vessaro::platform
