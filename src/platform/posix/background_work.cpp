/*
 * Runs the given function on its own thread from construction on; the destructor joins it, so
 * destruction blocks until the function returns.
 */
#include "platform/background_work.h"

#include <thread>
#include <utility>

namespace vessaro::platform {

struct BackgroundWork::Thread {
  std::thread thread;
};

BackgroundWork::BackgroundWork(std::function<void()> work)
    : thread_(std::make_unique<Thread>(Thread{std::thread(std::move(work))})) {}

BackgroundWork::~BackgroundWork() {
  if (thread_->thread.joinable()) thread_->thread.join();
}

}  // namespace vessaro::platform
