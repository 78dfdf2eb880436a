/*
 * Applies withoutRelativeBaseDirectories() to the process environment by comparing a snapshot with
 * the filtered result: missing names are unset, and only values that differ are rewritten.
 */
#include "platform/base_directories.h"

#include <stdlib.h>

namespace vessaro::platform {

void dropRelativeBaseDirectories() {
  const Environment before = currentEnvironment();
  const Environment after = withoutRelativeBaseDirectories(before);
  for (const auto& [name, value] : before) {
    const auto kept = after.find(name);
    if (kept == after.end()) {
      ::unsetenv(name.c_str());
    } else if (kept->second != value) {
      ::setenv(name.c_str(), kept->second.c_str(), 1);
    }
  }
}

}  // namespace vessaro::platform
