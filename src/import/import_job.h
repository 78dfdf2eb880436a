#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "import/import_transaction.h"
#include "platform/background_work.h"
#include "platform/desktop.h"

namespace vessaro {

// One import whose files are being worked on, as the controller holds it.
struct ImportJob {
  // What the worker thread shares with the main thread.
  struct Shared {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    ImportProgress latest;  // under the mutex
  };
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  std::unique_ptr<platform::ProgressPanel> panel;  // once the import has taken a while
  std::unique_ptr<Timer> refresh;                  // updates the panel
  // Declared last, so it goes first: waiting for the worker comes before anything it uses
  // is gone.
  std::unique_ptr<platform::BackgroundWork> worker;
};

}  // namespace vessaro
