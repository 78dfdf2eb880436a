#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace vessaro::keys::testing {

// A program run as a child with pipes on its stdin, stdout and stderr and exactly the
// environment given; killed and reaped when it goes away.
class ChildProgram {
 public:
  struct Options {
    std::vector<std::string> arguments;    // the program first
    std::vector<std::string> environment;  // NAME=value
    std::optional<unsigned> userId;        // run as this user (and group) instead of root
  };
  explicit ChildProgram(const Options& options);
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  int pid() const { return pid_; }
  // Writes to the child's stdin; false once it can take no more.
  bool write(const std::string& bytes);
  void closeInput();
  // The next line of its stdout without the line break, or none within the limit.
  std::optional<std::string> readLine(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Everything it wrote to stderr so far, waiting at most briefly for more.
  std::string errorOutput();
  // Its exit status (or 128 + the signal that ended it), or none within the limit.
  std::optional<int> waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(10));
  void signal(int number);

 private:
  int pid_ = -1;
  platform::UniqueFd input_;
  platform::UniqueFd output_;
  platform::UniqueFd errors_;
  std::string buffered_;
  std::optional<int> status_;
};

// The sender as the show services start it: no arguments but the device path, which tests set.
std::vector<std::string> senderArguments(const std::string& uinputPath);

// A path where no device can be written, for sessions without the kernel's input device.
inline constexpr const char* noDevice = "/nonexistent/uinput";

}  // namespace vessaro::keys::testing
