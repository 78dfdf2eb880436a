/*
 * Starts a program with fork and execve and talks to it over three pipes. The constructor keeps
 * the parent's ends; readLine() takes stdout through a buffer that lasts between calls, and
 * errorOutput() drains stderr without blocking. waitForExit() stores the exit status once the
 * child is reaped, and the destructor relies on it to decide whether there is still a process to
 * kill.
 */
#include "keys/sender_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/posix/write_all.h"

namespace vessaro::keys::testing {
namespace {

struct PipeEnds {
  platform::UniqueFd read;
  platform::UniqueFd write;
};

PipeEnds makePipe() {
  int ends[2];
  // The copies dup2 makes on 0, 1 and 2 lack the close-on-exec flag, so only they survive execve.
  // Otherwise the child would hold a write end of its own stdin and never see it end.
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipes");
  return {platform::UniqueFd(ends[0]), platform::UniqueFd(ends[1])};
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (auto& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

ChildProgram::ChildProgram(const Options& options) {
  auto in = makePipe();
  auto out = makePipe();
  auto err = makePipe();
  // execve wants writable char pointers, so they point into these copies, built before the fork to
  // spare the child any allocation.
  auto arguments = options.arguments;
  auto environment = options.environment;
  auto argv = pointers(arguments);
  auto envp = pointers(environment);
  pid_ = ::fork();
  // A pid of -1 would reach kill() below as "every process".
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    ::dup2(in.read.get(), 0);
    ::dup2(out.write.get(), 1);
    ::dup2(err.write.get(), 2);
    // A signal mask passes through fork and execve, so signals blocked in the parent would stay
    // blocked in the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (options.userId) {
      const auto id = *options.userId;
      // Groups go first, since after setuid the process may no longer change them.
      if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) _exit(126);
    }
    ::execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The child's ends close as this returns, so that the end of its output is seen.
  input_ = std::move(in.write);
  output_ = std::move(out.read);
  errors_ = std::move(err.read);
  ::fcntl(errors_.get(), F_SETFL, O_NONBLOCK);
}

ChildProgram::~ChildProgram() {
  closeInput();
  if (!status_) {
    ::kill(pid_, SIGKILL);
    (void)waitForExit();
  }
}

bool ChildProgram::write(const std::string& bytes) {
  return platform::posix::writeAll(input_.get(), bytes) == 0;
}

void ChildProgram::closeInput() {
  input_.reset();
}

std::optional<std::string> ChildProgram::readLine(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto end = buffered_.find('\n');
    if (end != std::string::npos) {
      auto line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    // Checked after the buffer, so a line already read is returned even with a limit of zero.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd readable{output_.get(), POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::read(output_.get(), chunk, sizeof chunk);
    if (n == 0) return std::nullopt;
    if (n > 0) buffered_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string ChildProgram::errorOutput() {
  std::string text;
  char chunk[4096];
  // Ten empty reads, about 50 ms in all, end the wait; data in between does not reset the count.
  for (int quiet = 0; quiet < 10;) {
    const ssize_t n = ::read(errors_.get(), chunk, sizeof chunk);
    if (n > 0) {
      text.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else {
      ++quiet;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return text;
}

std::optional<int> ChildProgram::waitForExit(std::chrono::milliseconds limit) {
  // A child can be reaped only once, so later calls answer from the stored status.
  if (status_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int raw = 0;
    const pid_t ended = ::waitpid(pid_, &raw, WNOHANG);
    if (ended == pid_) {
      // A child ended by SIGKILL gives 128 + 9 = 137.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void ChildProgram::signal(int number) {
  ::kill(pid_, number);
}

std::vector<std::string> senderArguments(const std::string& uinputPath) {
  return {VESSARO_KEY_SENDER, "--uinput-path", uinputPath};
}

}  // namespace vessaro::keys::testing
