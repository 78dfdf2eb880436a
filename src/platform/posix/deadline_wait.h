#pragma once

#include <chrono>

namespace vessaro::platform::posix {

// What is left before `deadline`, in whole milliseconds for poll(); 0 once it has passed.
int millisecondsLeft(std::chrono::steady_clock::time_point deadline);

enum class Wait { ready, timedOut, failed };

// Waits until `fd` is ready for `events` (poll's) or `deadline` has passed; a signal that
// interrupts the wait does not end it.
Wait waitForDescriptor(int fd, short events, std::chrono::steady_clock::time_point deadline);

}  // namespace vessaro::platform::posix
