#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "base/error.h"
#include "base/main_queue.h"
#include "import/import_transaction.h"
#include "platform/background_work.h"

namespace vessaro {

// The removal of what earlier imports left, on a thread of its own, started at launch. Going
// away asks the removal to stop and waits for it (at most the removal of one entry).
class LeftoverCleanup {
 public:
  // `done` gets, on the main queue, success when all went, else the first failure.
  LeftoverCleanup(ImportLeftovers leftovers, MainQueue& mainQueue,
                  std::function<void(Result<void>)> done);
  ~LeftoverCleanup();
  LeftoverCleanup(const LeftoverCleanup&) = delete;
  LeftoverCleanup& operator=(const LeftoverCleanup&) = delete;

 private:
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<platform::BackgroundWork> work_;  // last: it goes first
};

}  // namespace vessaro
