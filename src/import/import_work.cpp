#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

#include "import/import_job.h"
#include "import/import_run.h"
#include "import/import_transaction.h"
#include "text/backup_stamp.h"

namespace vessaro {

void ImportRun::performImport(const std::filesystem::path& source) {
  // Another import under way keeps its own source.
  if (fire(Event::confirmed) != Effect::startWork) return;
  source_ = source;
  startWork();
}

void ImportRun::startWork() {
  auto job = std::make_unique<ImportJob>();
  ImportPlan plan{source_, paths_.dataDir, paths_.appSupport, text::backupStamp(mainQueue_.now())};
  // The backup and the copy run off the main thread; the result comes back by the main queue.
  job->worker = std::make_unique<platform::BackgroundWork>(
      [shared = job->shared, plan = std::move(plan), link = link_] {
        ImportResult result = runImport(plan, shared->stop, [&shared](const ImportProgress& p) {
          std::lock_guard lock(shared->mutex);
          shared->latest = p;
        });
        Link::post(link, [result = std::move(result)](ImportRun& self) mutable {
          // The worker has handed over its result; this waits for its thread.
          self.importJob.reset();
          if (self.fire(Event::workFinished) == Effect::report) self.report(std::move(result));
        });
      });
  const auto shared = job->shared;
  importJob = std::move(job);

  // A quick import shows no panel at all.
  Link::postAfter(link_, importProgressDelay, [shared](ImportRun& self) {
    if (self.importJob != nullptr && self.importJob->shared == shared) self.showImportProgress();
  });
}

void ImportRun::cancelImport() {
  if (importJob != nullptr) importJob->shared->stop = true;
}

}  // namespace vessaro
