#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/pipe.h"

namespace vessaro::platform {

using Environment = std::map<std::string, std::string>;

enum class Signal { terminate, kill };

// A child process: configured first, launched once, reaped by a waiter thread of its own.
//
// Every child runs in a process group of its own with default signal dispositions and an
// empty signal mask, and inherits no descriptor of the program but 0, 1 and 2 (and the pipes
// given to it as its standard output and error). Every launched child is reaped, also one
// that nobody holds or watches. A task must be held by a shared_ptr (see create()).
class Task : public std::enable_shared_from_this<Task> {
 public:
  static std::shared_ptr<Task> create();
  ~Task();

  void setExecutable(std::filesystem::path executable);
  void setArguments(std::vector<std::string> arguments);
  void setCurrentDirectory(std::filesystem::path directory);
  void setEnvironment(Environment environment);
  // Unset: the child keeps the program's own stream.
  void setStandardOutput(std::shared_ptr<Pipe> pipe);
  void setStandardError(std::shared_ptr<Pipe> pipe);
  // Called once, on a background thread, after the child has been reaped.
  void setTerminationHandler(std::function<void(Task&)> handler);

  const std::filesystem::path& executable() const;
  const std::vector<std::string>& arguments() const;
  const std::filesystem::path& currentDirectory() const;
  const Environment& environment() const;
  std::shared_ptr<Pipe> standardOutput() const;
  std::shared_ptr<Pipe> standardError() const;

  // Starts the child and returns once it runs the executable, or with an error that names
  // the file or folder at fault. A task launches at most once.
  Result<void> launch();

  bool isRunning() const;  // launched and not yet reaped
  // Exit code; 128 + the signal's number after a signal; -1 until the child has been reaped.
  int terminationStatus() const;
  int processIdentifier() const;  // 0 before launch

  // Sends the signal to the child's process group (the child and whatever it started that
  // stayed in its group). False when the group is gone or the task never launched.
  bool signalProcessGroup(Signal signal);

  struct State;  // shared with the waiter thread

 private:
  Task();
  std::shared_ptr<State> state_;
};

// The program's own environment, as it was at start.
Environment currentEnvironment();

// The program's own process id.
int currentProcessId();

// The program's own executable, as the system names it, byte for byte (links resolved);
// empty when the system does not say or the file is gone (replaced while running).
std::filesystem::path currentExecutablePath();

}  // namespace vessaro::platform
