#include "platform/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/own_entries.h"
#include "platform/posix/system_error.h"

namespace vessaro::platform {
namespace {

FileIdentity identityFrom(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

std::optional<FileIdentity> identityAt(const std::filesystem::path& path) {
  struct stat info = {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return identityFrom(info);
}

std::optional<FileIdentity> identityOf(const FileHandle& handle) {
  struct stat info = {};
  if (::fstat(handle.descriptor(), &info) != 0) return std::nullopt;
  return identityFrom(info);
}

Result<UniqueFd> removeOldestLog(const std::filesystem::path& path) {
  // Only what is a regular file by its name is opened (a pipe or a device could wait or act),
  // and opened in a way that cannot follow a link put there since or wait.
  UniqueFd held;
  struct stat info = {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    held.reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  }
  if (auto removed = removeFileOrLink(path); !removed) return removed.error();
  return held;
}

struct ClosingQueue::State {
  std::size_t limit;
  std::mutex mutex;
  std::deque<UniqueFd> waiting;  // under mutex
  bool running = false;          // under mutex: the thread has not yet found the queue empty
  std::thread thread;

  // The thread ends once nothing waits, so that no idle thread stays behind.
  void run() {
    std::unique_lock lock(mutex);
    while (!waiting.empty()) {
      UniqueFd next = std::move(waiting.front());
      waiting.pop_front();
      lock.unlock();
      next.reset();
      lock.lock();
    }
    running = false;
  }
};

ClosingQueue::ClosingQueue(std::size_t limit) : state_(std::make_unique<State>()) {
  state_->limit = limit;
}

// The thread closes what is left itself.
ClosingQueue::~ClosingQueue() {
  if (state_->thread.joinable()) state_->thread.join();
}

void ClosingQueue::close(UniqueFd fd) {
  if (!fd.valid()) return;
  std::lock_guard lock(state_->mutex);
  if (state_->waiting.size() >= state_->limit) return;  // closed here, as `fd` goes
  if (!state_->running) {
    // One that found the queue empty is done apart from returning.
    if (state_->thread.joinable()) state_->thread.join();
    try {
      state_->thread = std::thread([state = state_.get()] { state->run(); });
    } catch (const std::system_error&) {
      return;  // no thread to be had: closed here
    }
    state_->running = true;
  }
  state_->waiting.push_back(std::move(fd));
}

Result<void> emptyLog(FileHandle& handle) {
  // The handle appends (O_APPEND), so the next write starts the emptied file.
  if (::ftruncate(handle.descriptor(), 0) != 0) {
    return posix::systemError("Cannot empty the log", errno);
  }
  return {};
}

}  // namespace vessaro::platform
