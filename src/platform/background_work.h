#pragma once

#include <functional>
#include <memory>

namespace vessaro::platform {

// One piece of work on a thread of its own, so that long file work never holds up the main
// thread. The work hands its results to the main queue itself (Desktop::dispatchAsync).
// Destroying the object waits until the work has returned; the work must therefore not own
// the object that owns it.
class BackgroundWork {
 public:
  explicit BackgroundWork(std::function<void()> work);
  ~BackgroundWork();
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;

 private:
  struct Thread;
  std::unique_ptr<Thread> thread_;
};

}  // namespace vessaro::platform
