#pragma once

#include <filesystem>
#include <optional>

#include "base/error.h"
#include "platform/unique_fd.h"

namespace vessaro::platform {

// A file next to the single-instance socket that the running copy holds locked for its whole
// run, with its process id in it. It names the running copy even when its socket cannot be
// reached (a copy that is stopped and whose queue of connections is full), and the kernel lets
// go of the lock when the copy ends, however it ends, so a crashed copy is never named.
class InstanceMark {
 public:
  // Takes the lock and writes this process's id. Fails when another process holds it.
  static Result<InstanceMark> hold(const std::filesystem::path& file);

  InstanceMark(InstanceMark&&) noexcept = default;
  InstanceMark& operator=(InstanceMark&&) noexcept = default;
  ~InstanceMark();  // removes the file, then lets go of the lock

 private:
  InstanceMark(std::filesystem::path file, UniqueFd fd)
      : file_(std::move(file)), fd_(std::move(fd)) {}
  std::filesystem::path file_;
  UniqueFd fd_;
};

// The process id of the process that holds the mark; none when nobody does.
std::optional<int> instanceMarkHolder(const std::filesystem::path& file);

}  // namespace vessaro::platform
