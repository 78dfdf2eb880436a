#include "platform/posix/signal_notifier.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace vessaro::platform {
namespace {

constexpr int quitSignals[] = {SIGINT, SIGTERM};

// A signal handler cannot be given context, so the pipe it writes to is the one piece of
// process-wide state here. -1 while no notifier exists.
std::atomic<int> handlerWriteEnd{-1};
struct sigaction previousActions[2];
struct sigaction previousBrokenPipe;

void onQuitSignal(int) {
  const int savedErrno = errno;
  const int fd = handlerWriteEnd.load();
  if (fd >= 0) {
    const char byte = 1;
    // A full pipe already holds unread signals, so a lost byte changes nothing.
    [[maybe_unused]] ssize_t written = ::write(fd, &byte, 1);
  }
  errno = savedErrno;
}

}  // namespace

SignalNotifier::SignalNotifier() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot make the signal pipe");
  }
  int expected = -1;
  if (!handlerWriteEnd.compare_exchange_strong(expected, ends[1])) {
    ::close(ends[0]);
    ::close(ends[1]);
    throw std::logic_error("only one SignalNotifier may exist at a time");
  }
  readEnd_ = ends[0];
  writeEnd_ = ends[1];

  struct sigaction action = {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 2; ++i) ::sigaction(quitSignals[i], &action, &previousActions[i]);

  // A write to a pipe or socket whose reader has gone reports EPIPE instead of ending the
  // program. Children start with the default again.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &previousBrokenPipe);
}

SignalNotifier::~SignalNotifier() {
  ::sigaction(SIGPIPE, &previousBrokenPipe, nullptr);
  if (!quitSignalsIgnored_) {
    for (int i = 0; i < 2; ++i) ::sigaction(quitSignals[i], &previousActions[i], nullptr);
  }
  handlerWriteEnd.store(-1);
  ::close(readEnd_);
  ::close(writeEnd_);
}

void SignalNotifier::ignoreQuitSignalsFromNowOn() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (const int signal : quitSignals) ::sigaction(signal, &ignore, nullptr);
  quitSignalsIgnored_ = true;
}

int SignalNotifier::takeSignals() {
  int count = 0;
  char buffer[64];
  for (;;) {
    const ssize_t n = ::read(readEnd_, buffer, sizeof buffer);
    if (n > 0) {
      count += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return count;  // empty (EAGAIN) or closed
  }
}

}  // namespace vessaro::platform
