// A child program for the platform tests. It reports what it was started with, on its
// standard output, so that a test can compare it with what it asked for.
//
//   platform_child fds        the open descriptors, as "0 1 2"
//   platform_child argv ...   every element of argv, each followed by a NUL byte
//   platform_child cwd        the working directory
//   platform_child env        every environment entry, each followed by a NUL byte
//   platform_child group      "<pid> <process group>"
//   platform_child signals    the SigBlk and SigIgn lines of /proc/self/status
//   platform_child exit N     ends with status N

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

extern char** environ;

namespace {

int listDescriptors() {
  DIR* directory = ::opendir("/proc/self/fd");
  if (directory == nullptr) return 2;
  std::set<int> open;
  while (const dirent* entry = ::readdir(directory)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != ::dirfd(directory)) open.insert(fd);
  }
  ::closedir(directory);
  std::string text;
  for (const int fd : open) text += (text.empty() ? "" : " ") + std::to_string(fd);
  std::printf("%s", text.c_str());
  return 0;
}

void printWithNul(const char* text) {
  std::fwrite(text, 1, std::strlen(text) + 1, stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "fds") return listDescriptors();
  if (mode == "argv") {
    for (int i = 0; i < argc; ++i) printWithNul(argv[i]);
    return 0;
  }
  if (mode == "cwd") {
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return 2;
    std::printf("%s", buffer);
    return 0;
  }
  if (mode == "env") {
    for (char** entry = environ; *entry != nullptr; ++entry) printWithNul(*entry);
    return 0;
  }
  if (mode == "group") {
    std::printf("%d %d", static_cast<int>(::getpid()), static_cast<int>(::getpgrp()));
    return 0;
  }
  if (mode == "signals") {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0) {
        std::printf("%s\n", line.c_str());
      }
    }
    return 0;
  }
  if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
  std::fprintf(stderr, "platform_child: unknown mode \"%s\"\n", mode.c_str());
  return 64;
}
