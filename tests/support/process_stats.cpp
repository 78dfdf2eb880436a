/*
 * Reads facts about running processes from the Linux /proc tree, as snapshots taken at the moment
 * of the call. The search for relaunch commands uses the whole chain: numbered folders give
 * candidate pids, the stat line keeps those whose parent is this process, and cmdline tells what
 * each one runs. A process may end between two steps, so a failed read becomes false, an empty
 * list or -1.
 */
#include "support/process_stats.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace vessaro::testing {
namespace {

int countEntries(const std::filesystem::path& folder) {
  int count = 0;
  std::error_code ignored;
  for (auto it = std::filesystem::directory_iterator(folder, ignored);
       it != std::filesystem::directory_iterator(); it.increment(ignored)) {
    ++count;
  }
  return count;
}

// Reads "pid (comm) state ppid" from /proc/<pid>/stat; comm may hold blanks and brackets.
bool readStat(const std::filesystem::path& statFile, char& state, int& parent) {
  std::ifstream in(statFile);
  std::string text;
  try {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return false;  // the process went away between listing and reading (ESRCH)
  }
  // The name may itself contain brackets, so the last one counts: "12 (a) b) S 7" leaves " S 7",
  // which gives state S and parent 7.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(text.substr(close + 1));
  return static_cast<bool>(rest >> state >> parent);
}

}  // namespace

// The listing itself holds a descriptor open on the folder and so counts it: with only 0, 1 and 2
// open the result is 4. Compare two results rather than reading one as exact.
int openDescriptorCount() {
  return countEntries("/proc/self/fd");
}

int threadCount() {
  return countEntries("/proc/self/task");
}

std::vector<ChildProcess> childProcesses() {
  std::vector<ChildProcess> children;
  const int self = static_cast<int>(::getpid());
  std::error_code ignored;
  for (auto it = std::filesystem::directory_iterator("/proc", ignored);
       it != std::filesystem::directory_iterator(); it.increment(ignored)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (readStat(it->path() / "stat", state, parent) && parent == self) {
      children.push_back({std::stoi(name), state});
    }
  }
  return children;
}

bool processExists(int pid) {
  char state = 0;
  int parent = 0;
  // An ended child keeps its /proc entry until its parent waits for it, so finding the file is not
  // enough.
  if (!readStat("/proc/" + std::to_string(pid) + "/stat", state, parent)) return false;
  return state != 'Z' && state != 'X';
}

std::vector<std::string> commandLine(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> arguments;
  try {
    for (std::string argument; std::getline(in, argument, '\0');) arguments.push_back(argument);
  } catch (const std::ios_base::failure&) {
    return {};  // the process went away while being read
  }
  return arguments;
}

std::vector<int> relaunchCommandsRunning(const std::filesystem::path& bundle) {
  std::vector<int> found;
  for (const auto& child : childProcesses()) {
    const auto arguments = commandLine(child.pid);
    if (arguments.size() >= 4 && arguments[0] == "/bin/sh" && arguments[1] == "-c" &&
        arguments[3] == bundle.string()) {
      found.push_back(child.pid);
    }
  }
  return found;
}

long statusKiB(std::string_view field, int pid) {
  std::ifstream status(pid == 0 ? std::string("/proc/self/status")
                                : "/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(status, line);) {
    // The colon in the prefix rules out longer field names, and strtol skips the blanks and stops
    // at the unit: "VmRSS:   1234 kB" gives 1234.
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return -1;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    // The condition may have come true during the last sleep, so it is asked once more before
    // giving up.
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace vessaro::testing
