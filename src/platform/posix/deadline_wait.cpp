/*
 * Bounds poll() by a fixed deadline, working out the time left anew on each pass so that signals
 * cannot prolong the wait.
 */
#include "platform/posix/deadline_wait.h"

#include <poll.h>

#include <cerrno>

namespace vessaro::platform::posix {

int millisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

Wait waitForDescriptor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const int left = millisecondsLeft(deadline);
    pollfd state = {fd, events, 0};
    const int ready = ::poll(&state, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Wait::failed;
    // Errors and hang-ups count too: poll() reports POLLERR, POLLHUP and POLLNVAL unasked.
    if (ready > 0) return Wait::ready;
    // Timing out takes a poll() with timeout 0, so a descriptor that is already ready wins even
    // past the deadline.
    if (left == 0) return Wait::timedOut;
  }
}

}  // namespace vessaro::platform::posix
