#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/task.h"

namespace vessaro::platform::posix {

// What a child is started with.
struct SpawnRequest {
  std::filesystem::path executable;
  std::vector<std::string> arguments;        // after the executable's path, which is argv[0]
  std::filesystem::path directory;           // empty: the program's own working directory
  const Environment* environment = nullptr;  // null: the program's own environment
  int standardOutput = -1;                   // -1: the program's own
  int standardError = -1;
};

// Starts the child in a process group of its own, with default signal dispositions, an empty
// signal mask and no descriptors but 0, 1 and 2. Returns its pid once it runs the executable,
// or an error that names the executable (or the working directory at fault).
Result<int> spawnChild(const SpawnRequest& request);

}  // namespace vessaro::platform::posix
