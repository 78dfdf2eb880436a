#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "base/main_queue.h"

namespace vessaro {

// The way back to an object of the main thread for work on other threads (a relay, a waiter, a
// worker). Threads hold the link, never the object: what they post runs on the main queue, and
// only while the object is there. The object closes the link as it goes, on the main thread,
// before the desktop goes; after that, posts are dropped. So the object is made and destroyed
// on the main thread alone, whatever its threads still hold.
template <class Owner>
class MainQueueLink {
 public:
  MainQueueLink(MainQueue& mainQueue, Owner& owner) : mainQueue_(&mainQueue), owner_(&owner) {}
  MainQueueLink(const MainQueueLink&) = delete;
  MainQueueLink& operator=(const MainQueueLink&) = delete;

  // Any thread. `call` runs later on the main thread, with the owner, if it is still there.
  static void post(const std::shared_ptr<MainQueueLink>& link, std::function<void(Owner&)> call) {
    std::lock_guard lock(link->mutex_);
    if (link->owner_ == nullptr) return;
    link->mainQueue_->dispatchAsync([link, call = std::move(call)] {
      if (Owner* owner = link->owner()) call(*owner);
    });
  }

  // Main thread. `call` runs after `delay` on the main thread, if the owner is still there.
  static void postAfter(const std::shared_ptr<MainQueueLink>& link, std::chrono::milliseconds delay,
                        std::function<void(Owner&)> call) {
    link->mainQueue_->dispatchAfter(delay, [link, call = std::move(call)] {
      if (Owner* owner = link->owner()) call(*owner);
    });
  }

  // Main thread: the owner is going; nothing posted runs from now on.
  void close() {
    std::lock_guard lock(mutex_);
    owner_ = nullptr;
  }

 private:
  Owner* owner() {
    std::lock_guard lock(mutex_);
    return owner_;
  }

  std::mutex mutex_;
  MainQueue* mainQueue_;
  Owner* owner_;  // null once closed
};

}  // namespace vessaro
