#include "platform/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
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
  // lstat() looks at a link itself, so a link at the path gives its own identity and not its
  // target's.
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
  std::size_t limit = 0;
  std::mutex mutex;
  std::condition_variable idle;
  std::deque<UniqueFd> waiting;  // under mutex
  bool running = false;          // under mutex: a thread is closing what waits

  // The thread ends once nothing waits, so that no idle thread stays behind; it holds the
  // state, so the queue's end need not wait for it to return, only for it to be done.
  static void run(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mutex);
    while (!state->waiting.empty()) {
      UniqueFd next = std::move(state->waiting.front());
      state->waiting.pop_front();
      lock.unlock();
      next.reset();
      lock.lock();
    }
    state->running = false;
    state->idle.notify_all();
  }
};

ClosingQueue::ClosingQueue(std::size_t limit) : state_(std::make_shared<State>()) {
  state_->limit = limit;
}

// Waits until what was handed over is closed.
ClosingQueue::~ClosingQueue() {
  std::unique_lock lock(state_->mutex);
  state_->idle.wait(lock, [&] { return !state_->running; });
}

void ClosingQueue::close(UniqueFd fd) {
  if (!fd.valid()) return;
  std::lock_guard lock(state_->mutex);
  if (state_->waiting.size() >= state_->limit) return;  // closed here, as `fd` goes
  if (!state_->running) {
    try {
      // Detached: ending by itself, nobody would be there to join it.
      std::thread(State::run, state_).detach();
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
