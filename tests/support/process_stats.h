#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vessaro::testing {

// What this test process holds, read from /proc.
int openDescriptorCount();
int threadCount();
struct ChildProcess {
  int pid;
  char state;  // 'Z' for a zombie
};
std::vector<ChildProcess> childProcesses();  // direct children of this process
bool processExists(int pid);                 // alive and not a zombie
// A process's arguments, its program first; empty once it has gone.
std::vector<std::string> commandLine(int pid);
// The relaunch commands (/bin/sh -c <script> <bundle> ...) this process started that still run.
std::vector<int> relaunchCommandsRunning(const std::filesystem::path& bundle);

// A field of /proc/<pid>/status that is given in kB ("VmRSS", "VmHWM", ...), or -1 when there is
// none; this process's own when `pid` is 0.
long statusKiB(std::string_view field, int pid = 0);

// Polls in real time until the condition holds or the limit passes.
bool waitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace vessaro::testing
