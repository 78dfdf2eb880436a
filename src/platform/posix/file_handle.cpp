#include "platform/file_handle.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/posix/system_error.h"
#include "platform/posix/write_all.h"

namespace vessaro::platform {
namespace {

constexpr std::size_t kAvailableDataLimit = 256 * 1024;

// The kernel copies a pipe's pages into the read buffer fastest when the buffer starts on a
// page as they do: a start a few bytes past a page boundary (where a large allocation lands)
// made the copy several times slower, and some of the relay's runs with it.
constexpr std::size_t kPageSize = 4096;

char* pageAligned(char* room) {
  const auto at = reinterpret_cast<std::uintptr_t>(room);
  return room + ((kPageSize - at % kPageSize) % kPageSize);
}

using Handler = std::function<void(FileHandle&)>;

constexpr ssize_t kNothingNow = -2;

// Reads once, retrying interruptions. On a non-blocking descriptor with nothing to read it
// waits all the same, or with `wait` false gives kNothingNow. Otherwise it returns the count,
// 0 at the end, -1 on an error.
ssize_t readOnce(int fd, char* buffer, std::size_t size, bool wait = true) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return n;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!wait) return kNothingNow;
      pollfd entry{fd, POLLIN, 0};
      ::poll(&entry, 1, -1);
      continue;
    }
    if (errno != EINTR) return -1;
  }
}

// Whether data (or the end of the stream) can be read from `fd` without blocking.
bool readableNow(int fd) {
  pollfd entry{fd, POLLIN, 0};
  for (;;) {
    const int n = ::poll(&entry, 1, 0);
    if (n >= 0) return n > 0;
    if (errno != EINTR) return false;
  }
}

// What the handle shares with its reader thread. The thread holds it too, so that it stays
// valid when the handle goes away while a handler call is under way on that very thread.
struct ReaderState {
  std::mutex mutex;
  std::condition_variable changed;
  std::shared_ptr<const Handler> handler;  // the installed handler
  std::thread thread;                      // the reader thread, finished or not
  std::thread::id threadId;                // of the running reader thread
  bool running = false;                    // the reader thread has not yet decided to stop
  bool ownerGone = false;                  // the handle has been destroyed
  UniqueFd wakeRead;                       // wakes the thread out of poll()
  UniqueFd wakeWrite;
  int fd = -1;                       // the handle's descriptor; -1 once closed
  std::atomic<bool> endSeen{false};  // a read on the handle has returned the end of the stream
  std::string name;                  // the file's path when the handle was opened by path

  // Only ever called with the mutex held.
  void wake() {
    if (!wakeWrite.valid()) return;
    const char byte = 1;
    // The pipe is non-blocking: when it is full, the thread has a wake-up pending anyway.
    [[maybe_unused]] ssize_t ignored = ::write(wakeWrite.get(), &byte, 1);
  }

  bool onReaderThread() const { return running && threadId == std::this_thread::get_id(); }
};

}  // namespace

struct FileHandle::Reader {
  std::shared_ptr<ReaderState> state = std::make_shared<ReaderState>();
};

namespace {

void drainWakePipe(int fd) {
  char buffer[64];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
}

// The reader thread: waits until the descriptor is readable and calls the handler, one call
// at a time. It stops when the handler is removed, when the handle goes away, or after the
// call that saw the end of the stream.
void runReader(const std::shared_ptr<ReaderState>& state, FileHandle* owner) {
  // Without a wake-up pipe (the system refused one), removal is noticed by polling.
  const int timeout = state->wakeRead.valid() ? -1 : 50;
  std::shared_ptr<const Handler> dropped;
  bool afterCall = false;   // a call has just returned
  bool hangupOnly = false;  // it was made for the end of the stream alone
  for (;;) {
    int fd = -1;
    {
      std::lock_guard lock(state->mutex);
      const bool atEnd = afterCall && (hangupOnly || state->endSeen.load());
      if (state->ownerGone || !state->handler || atEnd) {
        // At the end the handler is let go, so that what it holds (often the pipe that owns
        // this handle) is released without waiting for someone to remove it.
        if (!state->ownerGone && atEnd) dropped = std::move(state->handler);
        state->running = false;
        state->changed.notify_all();
        break;
      }
      fd = state->fd;  // anew each time: the handler may have closed the handle
    }
    afterCall = false;

    pollfd entries[2] = {{fd, POLLIN, 0}, {state->wakeRead.get(), POLLIN, 0}};
    bool readable = fd < 0;
    hangupOnly = fd < 0;
    if (fd >= 0) {
      const int n = ::poll(entries, state->wakeRead.valid() ? 2 : 1, timeout);
      if (n < 0 && errno != EINTR) {
        readable = hangupOnly = true;  // cannot wait any more: treat it as the end
      } else if (n > 0) {
        const short events = entries[0].revents;
        readable = events != 0;
        hangupOnly = (events & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (events & POLLIN) == 0;
        if (entries[1].revents != 0) drainWakePipe(state->wakeRead.get());
      }
    }
    if (!readable) continue;  // woken to look at the handler again

    std::shared_ptr<const Handler> handler;
    {
      std::lock_guard lock(state->mutex);
      if (state->ownerGone || !state->handler) continue;  // stops at the top
      handler = state->handler;
    }
    (*handler)(*owner);
    // Let go of this copy before the thread can stop, so that a remover waiting for that
    // holds the last reference.
    handler.reset();
    afterCall = true;
  }
  // `dropped` goes here. It may hold the last reference to the handle itself, whose
  // destructor then runs on this thread and detaches it (see ~FileHandle).
}

}  // namespace

FileHandle::FileHandle(UniqueFd fd) : fd_(std::move(fd)), reader_(std::make_unique<Reader>()) {
  reader_->state->fd = fd_.get();
}

FileHandle::~FileHandle() {
  ReaderState& state = *reader_->state;
  std::shared_ptr<const Handler> handler;
  std::thread thread;
  {
    std::lock_guard lock(state.mutex);
    state.ownerGone = true;
    handler = std::move(state.handler);
    thread = std::move(state.thread);
    state.wake();
  }
  if (thread.joinable()) {
    // Destroyed by the reader thread itself (its handler let go of the last reference): the
    // thread cannot join itself; it holds the shared state and ends after the current call.
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }
}

std::shared_ptr<FileHandle> FileHandle::forOpenFile(UniqueFd fd,
                                                    const std::filesystem::path& path) {
  auto handle = std::make_shared<FileHandle>(std::move(fd));
  handle->reader_->state->name = path.string();
  return handle;
}

int FileHandle::descriptor() const {
  return fd_.get();
}

Bytes FileHandle::availableData() {
  return Bytes(availableDataInPlace());
}

std::string_view FileHandle::availableDataInPlace() {
  if (!readBuffer_) {
    readBuffer_ = std::make_unique_for_overwrite<char[]>(kAvailableDataLimit + kPageSize);
  }
  char* const buffer = pageAligned(readBuffer_.get());
  const ssize_t n = readOnce(fd_.get(), buffer, kAvailableDataLimit);
  if (n <= 0) {
    reader_->state->endSeen = true;
    return {};
  }
  return {buffer, static_cast<std::size_t>(n)};
}

Bytes FileHandle::readAvailableNow(std::size_t max, bool& atEnd) {
  atEnd = !fd_.valid();
  Bytes data;
  while (!atEnd && data.size() < max && readableNow(fd_.get())) {
    const std::size_t before = data.size();
    data.resize(before + std::min(max - before, kAvailableDataLimit));
    const ssize_t n = readOnce(fd_.get(), data.data() + before, data.size() - before, false);
    data.resize(before + static_cast<std::size_t>(n > 0 ? n : 0));
    if (n == kNothingNow) break;
    if (n <= 0) {
      atEnd = true;
      reader_->state->endSeen = true;
    }
  }
  return data;
}

void FileHandle::setReadabilityHandler(std::function<void(FileHandle&)> handler) {
  ReaderState& state = *reader_->state;
  std::shared_ptr<const Handler> installed =
      handler ? std::make_shared<const Handler>(std::move(handler)) : nullptr;
  std::shared_ptr<const Handler> previous;
  std::thread finished;
  {
    std::unique_lock lock(state.mutex);
    previous = std::move(state.handler);
    state.handler = installed;
    if (installed) {
      if (!state.running) {
        finished = std::move(state.thread);  // a reader that has stopped before
        if (!state.wakeRead.valid()) {
          int ends[2];
          if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
            state.wakeRead.reset(ends[0]);
            state.wakeWrite.reset(ends[1]);
          }
        }
        try {
          state.thread = std::thread(runReader, reader_->state, this);
        } catch (...) {
          // The system refused a thread: nothing would ever call the handler, so it is not
          // kept, and the caller learns of it (std::system_error).
          state.handler = nullptr;
          state.thread = std::move(finished);
          throw;
        }
        state.running = true;
        state.threadId = state.thread.get_id();
      }
    } else if (state.running && !state.onReaderThread()) {
      // Removal from another thread: wait until a call under way has returned and the
      // thread has stopped, so that no call runs or will run once this returns.
      state.wake();
      state.changed.wait(lock, [&] { return !state.running; });
      finished = std::move(state.thread);
    }
    // Removal from inside the handler: the thread sees it when the call returns.
  }
  if (finished.joinable()) finished.join();
}

uint64_t FileHandle::seekToEndOfFile() {
  const off_t offset = ::lseek(fd_.get(), 0, SEEK_END);
  return offset < 0 ? 0 : static_cast<uint64_t>(offset);
}

Result<void> FileHandle::write(std::string_view bytes) {
  if (const int problem = posix::writeAll(fd_.get(), bytes)) {
    const std::string& name = reader_->state->name;
    return posix::systemError(name.empty() ? "Cannot write" : "Cannot write to " + name, problem);
  }
  return {};
}

void FileHandle::close() {
  // The reader thread must not poll a descriptor that is closed (its number could be reused
  // at once), so it is stopped first, as by removing the handler.
  setReadabilityHandler(nullptr);
  ReaderState& state = *reader_->state;
  std::lock_guard lock(state.mutex);
  fd_.reset();
  state.fd = -1;
  state.endSeen = true;
}

}  // namespace vessaro::platform
