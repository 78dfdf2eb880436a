#pragma once

#include <thread>

#include "support/process_stats.h"

namespace vessaro::testing {

// The thread count to come back to: taken once the runtime's own helper threads exist (the
// thread sanitizer starts one when the first thread is created).
inline int baselineThreadCount() {
  std::thread([] {}).join();
  return threadCount();
}

}  // namespace vessaro::testing
