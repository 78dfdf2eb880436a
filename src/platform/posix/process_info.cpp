#include <sys/stat.h>
#include <unistd.h>

#include <string>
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

std::filesystem::path currentExecutablePath() {
  std::string target(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return {};
  target.resize(static_cast<std::size_t>(length));
  // An executable replaced since the start (an upgrade) is named "… (deleted)": not a path.
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) return {};
  return target;
}

}  // namespace vessaro::platform
