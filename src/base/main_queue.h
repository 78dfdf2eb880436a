#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace vessaro {

// A timer on the main thread. Destroying it invalidates it.
class Timer {
 public:
  virtual ~Timer() = default;
  virtual void invalidate() = 0;
  virtual bool isValid() const = 0;
};

// The main thread's queue, its timers and the clock: what a part needs to run its work later on
// the main thread. Everything here is called on the main thread, except dispatchAsync, which any
// thread may call.
class MainQueue {
 public:
  virtual void dispatchAsync(std::function<void()> work) = 0;
  virtual void dispatchAfter(std::chrono::milliseconds delay, std::function<void()> work) = 0;
  virtual std::unique_ptr<Timer> scheduledTimer(std::chrono::milliseconds interval, bool repeats,
                                                std::function<void(Timer&)> tick) = 0;
  virtual std::chrono::system_clock::time_point now() = 0;

 protected:
  ~MainQueue() = default;
};

}  // namespace vessaro
