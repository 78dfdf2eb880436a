#include "platform/posix/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/system_error.h"

extern char** environ;

namespace vessaro::platform::posix {
namespace {

class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class Attributes {
 public:
  Attributes() { ::posix_spawnattr_init(&attributes_); }
  ~Attributes() { ::posix_spawnattr_destroy(&attributes_); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

std::string startWhat(const SpawnRequest& request) {
  return "Cannot start " + request.executable.string();
}

std::string startInWhat(const SpawnRequest& request) {
  return startWhat(request) + " in the folder " + request.directory.string();
}

// errno-style code for why `executable` cannot be run, 0 when it looks runnable.
int executableProblem(const std::filesystem::path& executable) {
  struct stat info {};
  if (::stat(executable.c_str(), &info) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode)) return EACCES;
  if (::faccessat(AT_FDCWD, executable.c_str(), X_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

int directoryProblem(const std::filesystem::path& directory) {
  if (directory.empty()) return 0;
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  if (::faccessat(AT_FDCWD, directory.c_str(), X_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

}  // namespace

Result<int> spawnChild(const SpawnRequest& request) {
  // Checked before spawning so that the error names the file or folder at fault; the
  // spawn below reports the same problems, but by an errno that could be either.
  if (const int problem = executableProblem(request.executable)) {
    return systemError(startWhat(request), problem);
  }
  if (const int problem = directoryProblem(request.directory)) {
    return systemError(startInWhat(request), problem);
  }

  std::vector<std::string> argumentStrings;
  argumentStrings.reserve(request.arguments.size() + 1);
  argumentStrings.push_back(request.executable.string());
  argumentStrings.insert(argumentStrings.end(), request.arguments.begin(), request.arguments.end());
  std::vector<char*> argv;
  for (auto& argument : argumentStrings) argv.push_back(argument.data());
  argv.push_back(nullptr);

  std::vector<std::string> environmentStrings;
  std::vector<char*> envp;
  if (request.environment != nullptr) {
    for (const auto& [name, value] : *request.environment) {
      environmentStrings.push_back(name + "=" + value);
    }
    for (auto& entry : environmentStrings) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }

  FileActions actions;
  if (!request.directory.empty()) {
    ::posix_spawn_file_actions_addchdir_np(actions.get(), request.directory.c_str());
  }
  if (request.standardOutput >= 0) {
    ::posix_spawn_file_actions_adddup2(actions.get(), request.standardOutput, STDOUT_FILENO);
  }
  if (request.standardError >= 0) {
    ::posix_spawn_file_actions_adddup2(actions.get(), request.standardError, STDERR_FILENO);
  }
  // Every descriptor of the program is close-on-exec, but a library may have opened one
  // without the flag; none of them may reach the child (a pipe held open by a child keeps
  // its reader from ever seeing the end).
  ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);

  Attributes attributes;
  // Its own process group: a signal aimed at the program's group (Ctrl-C in a terminal)
  // does not reach the child, and a stop can reach the child's own children.
  // The program ignores or blocks signals for its own use; the child starts clean.
  ::posix_spawnattr_setflags(
      attributes.get(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  ::posix_spawnattr_setpgroup(attributes.get(), 0);
  sigset_t none;
  sigemptyset(&none);
  ::posix_spawnattr_setsigmask(attributes.get(), &none);
  // Every signal, also the two that glibc keeps for itself: sigfillset() leaves those out,
  // and its posix_spawn() then sets them to "ignored" in the child, which exec keeps.
  sigset_t all;
  std::memset(&all, 0xff, sizeof all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  ::posix_spawnattr_setsigdefault(attributes.get(), &all);

  pid_t pid = 0;
  // glibc starts the child with vfork semantics and reports a failed chdir or exec as the
  // result here, so a child that could not run its executable never counts as started.
  const int result =
      ::posix_spawn(&pid, request.executable.c_str(), actions.get(), attributes.get(), argv.data(),
                    request.environment != nullptr ? envp.data() : environ);
  if (result != 0) {
    if (directoryProblem(request.directory) != 0) return systemError(startInWhat(request), result);
    return systemError(startWhat(request), result);
  }
  return static_cast<int>(pid);
}

}  // namespace vessaro::platform::posix
