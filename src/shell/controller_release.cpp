#include "shell/controller_release.h"

#include <chrono>
#include <thread>

namespace vessaro {

void releaseOnThisThread(std::shared_ptr<AppDelegate>& controller) {
  using namespace std::chrono_literals;
  // Worker threads hold it only to log a chunk or queue work, so this is short.
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (controller.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  controller.reset();
}

}  // namespace vessaro
