#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/file_handle.h"
#include "platform/log_file.h"

namespace vessaro {

// app.log is rotated once it has grown to this size, keeping this many older files, and its
// name is checked this often for having been moved away, deleted or replaced.
inline constexpr std::uint64_t logRotationSize = 10 * 1024 * 1024;
inline constexpr int keptLogGenerations = 5;
inline constexpr std::chrono::milliseconds logCheckInterval = std::chrono::seconds(1);
// The log file is for its owner only.
inline constexpr unsigned logFileMode = 0600;

// The log of the show services' output, written by the relays of up to two runs at once (at a
// restart): every chunk stays whole in one file. Any thread may use it.
class AppLog {
 public:
  // Told, on the writing thread, that something in the data folder keeps the log from being
  // written as it should: something other than a regular file where the log goes (its name,
  // and what it is), or another problem (the name, a title and a text for the person).
  struct Problems {
    std::function<void(std::string name, std::string description)> refused;
    std::function<void(std::string name, std::string title, std::string text)> other;
  };

  AppLog(std::filesystem::path file, Problems problems);
  AppLog(const AppLog&) = delete;
  AppLog& operator=(const AppLog&) = delete;

  // A failed write loses that chunk only; relaying goes on.
  void append(std::string_view chunk);
  // The program no longer supervises: what a child still writes is not the log's.
  void close();
  // Makes sure the log exists (created empty, through the same safe open as the relay's), for
  // a viewer to open.
  Result<void> create();

  const std::filesystem::path& file() const { return file_; }
  // The file the log writes to now, kept open between chunks; null while none is open (none
  // written yet, the data folder missing, something else in the log's place, or closed).
  std::shared_ptr<const platform::FileHandle> openHandle() const;

 private:
  std::shared_ptr<platform::FileHandle> logHandle();  // under mutex_
  void rotateLog();                                   // under mutex_
  std::filesystem::path olderLog(int number) const;

  const std::filesystem::path file_;
  const Problems problems_;
  mutable std::mutex mutex_;
  // Under mutex_: the open log, what it holds by now, when its name was last checked,
  // whether a refusal to open it was told, and whether it was closed.
  std::shared_ptr<platform::FileHandle> appLog_;
  std::uint64_t size_ = 0;
  std::chrono::steady_clock::time_point checkedAt_;
  bool refusalReported_ = false;
  bool closed_ = false;
  // Frees the data of removed oldest logs off the relay's thread: on it, the file system's
  // work for a full log (and the disk's, told of every freed block) would hold up the output.
  // A few may wait; more than that means the disk is far behind, and the relay then waits too.
  platform::ClosingQueue removedLogs_{2};
};

}  // namespace vessaro
