#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fake_desktop.h"
#include "support/process_stats.h"
#include "support/temp_dir.h"
#include "support/thread_baseline.h"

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

// Waits until every child has ended and every thread that watched one has finished, running
// what they post, so that nothing is left to reach the desktop once the test lets it go.
inline void settle(FakeDesktop& desktop, int baselineThreads) {
  EXPECT_TRUE(waitFor([&] { return childProcesses().empty(); })) << "a child was left behind";
  EXPECT_TRUE(waitFor([&] {
    desktop.drainMainQueue();
    return threadCount() <= baselineThreads;
  })) << "a thread was left behind";
  desktop.drainMainQueue();
}

}  // namespace vessaro::testing
