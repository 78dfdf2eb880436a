#include <unistd.h>

#include <string_view>

#include "platform/task.h"

extern char** environ;

namespace vessaro::platform {

Environment currentEnvironment() {
  Environment environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    // The first of two entries with the same name wins, as it does for getenv().
    environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return environment;
}

int currentProcessId() {
  return static_cast<int>(::getpid());
}

}  // namespace vessaro::platform
