#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/process_stats.h"
#include "support/temp_dir.h"

namespace vessaro::testing {

// Waits until a fixture script has written a process id to the file (it writes a temporary
// file and renames it, so the number is whole), and returns it; 0 when none came.
inline int writtenPid(const std::filesystem::path& file) {
  if (!waitFor([&] { return std::filesystem::exists(file); })) return 0;
  return std::stoi(readFile(file));
}

// A shell line that writes a pid (the shell's own by default) to the file that way.
inline std::string writePidLine(const std::filesystem::path& file, const std::string& pid = "$$") {
  return "echo " + pid + " > '" + file.string() + ".tmp' && mv '" + file.string() + ".tmp' '" +
         file.string() + "'\n";
}

}  // namespace vessaro::testing
