#include "platform/task.h"

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/posix/spawn.h"

namespace vessaro::platform {
namespace {

// The status reported when the child's end was seen but its status could not be learned
// (someone else reaped it): a failure, never a clean end.
constexpr int kUnknownStatus = 255;

int reap(int pid) {
  int status = 0;
  pid_t result;
  do {
    result = ::waitpid(pid, &status, 0);
  } while (result < 0 && errno == EINTR);
  if (result < 0) return kUnknownStatus;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return kUnknownStatus;
}

}  // namespace

struct Task::State {
  // Configuration: set and read on the thread that configures and launches the task.
  std::filesystem::path executable;
  std::vector<std::string> arguments;
  std::filesystem::path directory;
  Environment environment;
  bool environmentSet = false;
  std::shared_ptr<Pipe> standardOutput;
  std::shared_ptr<Pipe> standardError;

  std::mutex mutex;
  std::function<void(Task&)> terminationHandler;  // guarded by `mutex`
  bool launched = false;                          // guarded by `mutex`

  std::atomic<int> pid{0};
  std::atomic<bool> running{false};
  std::atomic<int> status{-1};

  // Reaps the child and calls the termination handler. It holds the task (and so this state)
  // until the handler has returned, so a child that nobody holds is reaped all the same.
  std::thread waiter;
};

std::shared_ptr<Task> Task::create() {
  // The constructor is private; make_shared cannot reach it.
  return std::shared_ptr<Task>(new Task());
}

Task::Task() : state_(std::make_shared<State>()) {}

Task::~Task() {
  if (!state_->waiter.joinable()) return;
  // The waiter let go of the last reference: it cannot join itself, and ends right after.
  if (state_->waiter.get_id() == std::this_thread::get_id()) {
    state_->waiter.detach();
  } else {
    state_->waiter.join();  // it has let go of the task already and is about to end
  }
}

void Task::setExecutable(std::filesystem::path executable) {
  state_->executable = std::move(executable);
}
void Task::setArguments(std::vector<std::string> arguments) {
  state_->arguments = std::move(arguments);
}
void Task::setCurrentDirectory(std::filesystem::path directory) {
  state_->directory = std::move(directory);
}
void Task::setEnvironment(Environment environment) {
  state_->environment = std::move(environment);
  state_->environmentSet = true;
}
void Task::setStandardOutput(std::shared_ptr<Pipe> pipe) {
  state_->standardOutput = std::move(pipe);
}
void Task::setStandardError(std::shared_ptr<Pipe> pipe) {
  state_->standardError = std::move(pipe);
}
void Task::setTerminationHandler(std::function<void(Task&)> handler) {
  std::lock_guard lock(state_->mutex);
  state_->terminationHandler = std::move(handler);
}

const std::filesystem::path& Task::executable() const {
  return state_->executable;
}
const std::vector<std::string>& Task::arguments() const {
  return state_->arguments;
}
const std::filesystem::path& Task::currentDirectory() const {
  return state_->directory;
}
const Environment& Task::environment() const {
  return state_->environment;
}
std::shared_ptr<Pipe> Task::standardOutput() const {
  return state_->standardOutput;
}
std::shared_ptr<Pipe> Task::standardError() const {
  return state_->standardError;
}

namespace {

// Starts the child the state describes. The pipes' writing ends are held until the spawn is
// over, even when someone else lets go of them meanwhile.
Result<int> spawnFor(const Task::State& state);

}  // namespace

Result<void> Task::launch() {
  State& state = *state_;
  {
    std::lock_guard lock(state.mutex);
    if (state.launched) {
      return Error{"Cannot start " + state.executable.string() + ": it was started before"};
    }
    state.launched = true;
  }

  const Result<int> spawned = spawnFor(state);

  // The program's copies of the writing ends go now, started or not: the reading ends see
  // the end of the stream once the child (and whatever inherited them) has closed them, and
  // a reader of a task that never started is not left waiting.
  if (state.standardOutput) state.standardOutput->closeWritingEnd();
  if (state.standardError) state.standardError->closeWritingEnd();

  if (!spawned) return spawned.error();
  const int pid = spawned.value();
  state.pid = pid;
  state.running = true;

  try {
    state.waiter = std::thread([task = shared_from_this(), pid]() mutable {
      State& shared = *task->state_;
      shared.status = reap(pid);
      shared.running = false;
      std::function<void(Task&)> handler;
      {
        std::lock_guard lock(shared.mutex);
        handler = std::move(shared.terminationHandler);
      }
      if (handler) handler(*task);
      handler = nullptr;  // before the task: it may hold what the task's end releases
      task.reset();       // may destroy the task here; ~Task then detaches this thread
    });
  } catch (const std::system_error& error) {
    // Without a waiter nobody would reap it: end it now rather than leave a zombie.
    ::kill(-pid, SIGKILL);
    state.status = reap(pid);
    state.running = false;
    return Error{"Cannot start " + state.executable.string() + ": " + error.code().message()};
  }
  return {};
}

namespace {

Result<int> spawnFor(const Task::State& state) {
  const std::string name = state.executable.string();
  if (state.executable.empty()) return Error{"Cannot start a program: none was given"};

  posix::SpawnRequest request;
  // Made absolute here: the child changes its directory before it runs the executable.
  std::error_code ignored;
  request.executable = std::filesystem::absolute(state.executable, ignored);
  if (request.executable.empty()) request.executable = state.executable;
  request.arguments = state.arguments;
  request.directory = state.directory;
  if (state.environmentSet) request.environment = &state.environment;

  std::shared_ptr<FileHandle> outputEnd;
  std::shared_ptr<FileHandle> errorEnd;
  auto writingEnd = [&](Pipe* pipe, std::shared_ptr<FileHandle>& end, int& fd) -> Result<void> {
    if (pipe == nullptr) return {};
    if (!pipe->valid()) return *pipe->creationError();
    end = pipe->fileHandleForWriting();
    if (!end) return Error{"Cannot start " + name + ": its output pipe was used before"};
    fd = end->descriptor();
    return {};
  };
  if (auto output = writingEnd(state.standardOutput.get(), outputEnd, request.standardOutput);
      !output) {
    return output.error();
  }
  if (auto error = writingEnd(state.standardError.get(), errorEnd, request.standardError); !error) {
    return error.error();
  }
  return posix::spawnChild(request);
}

}  // namespace

bool Task::isRunning() const {
  return state_->running;
}

int Task::terminationStatus() const {
  return state_->status;
}

int Task::processIdentifier() const {
  return state_->pid;
}

bool Task::signalProcessGroup(Signal signal) {
  const int group = state_->pid;
  // The group keeps the leader's pid as its id while any member lives, also after the
  // leader was reaped. Never 0 or 1: kill() would then reach far more than the group.
  if (group <= 1) return false;
  return ::kill(-group, signal == Signal::kill ? SIGKILL : SIGTERM) == 0;
}

}  // namespace vessaro::platform
