#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "import/import_job.h"
#include "import/import_transaction.h"
#include "shell/app_delegate.h"
#include "shell/bounds.h"
#include "text/backup_stamp.h"

namespace vessaro {
namespace {

using Outcome = ImportResult::Outcome;
using Step = ImportProgress::Step;

constexpr const char* progressTitle = "Importing show data";

std::string amount(std::uint64_t bytes) {
  static constexpr const char* units[] = {"KB", "MB", "GB", "TB"};
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  double value = static_cast<double>(bytes) / 1000;
  std::size_t unit = 0;
  while (value >= 1000 && unit + 1 < std::size(units)) {
    value /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

std::string progressText(const ImportProgress& progress) {
  std::string text;
  switch (progress.step) {
    case Step::backup:
      text = "Backing up the current data\u2026";
      break;
    case Step::copy:
      text = "Copying from the earlier install\u2026";
      break;
    case Step::swap:
      text = "Putting the copied data in place\u2026";
      break;
  }
  text += "\n" + amount(progress.bytesDone) + " of " + amount(progress.bytesTotal) + " \u00B7 " +
          std::to_string(progress.entriesDone) + " of " + std::to_string(progress.entriesTotal) +
          " items";
  return text;
}

double fractionOf(const ImportProgress& progress) {
  if (progress.bytesTotal > 0) {
    return static_cast<double>(progress.bytesDone) / static_cast<double>(progress.bytesTotal);
  }
  if (progress.entriesTotal > 0) {
    return static_cast<double>(progress.entriesDone) / static_cast<double>(progress.entriesTotal);
  }
  return 0;
}

}  // namespace

void AppDelegate::performImport(const std::filesystem::path& source) {
  // Once a quit is decided nothing new starts, an import included.
  if (quitDecided() || importJob != nullptr) {
    importPending = importJob != nullptr;
    return;
  }
  importPending = true;

  auto job = std::make_unique<ImportJob>();
  ImportPlan plan{source, paths.dataDir, paths.appSupport, text::backupStamp(desktop.now())};
  platform::Desktop& mainQueue = desktop;
  // The backup and the copy run off the main thread; the result comes back by the main queue.
  job->worker = std::make_unique<platform::BackgroundWork>(
      [shared = job->shared, plan = std::move(plan), controller = weak_from_this(), &mainQueue] {
        ImportResult result = runImport(plan, shared->stop, [&shared](const ImportProgress& p) {
          std::lock_guard lock(shared->mutex);
          shared->latest = p;
        });
        mainQueue.dispatchAsync([controller, result = std::move(result)]() mutable {
          if (auto self = controller.lock()) self->finishImport(std::move(result));
        });
      });
  const auto shared = job->shared;
  importJob = std::move(job);

  // A quick import shows no panel at all.
  desktop.dispatchAfter(importProgressDelay, [controller = weak_from_this(), shared] {
    auto self = controller.lock();
    if (self != nullptr && self->importJob != nullptr && self->importJob->shared == shared) {
      self->showImportProgress();
    }
  });
}

void AppDelegate::showImportProgress() {
  if (quitDecided() || importJob->panel != nullptr) return;
  const auto controller = weak_from_this();
  importJob->panel = desktop.showProgress(progressTitle, [controller] {
    if (auto self = controller.lock()) self->cancelImport();
  });
  refreshImportProgress();
  importJob->refresh =
      desktop.scheduledTimer(importProgressRefresh, true, [controller](platform::Timer&) {
        if (auto self = controller.lock()) self->refreshImportProgress();
      });
}

void AppDelegate::refreshImportProgress() {
  if (importJob == nullptr || importJob->panel == nullptr) return;
  ImportProgress progress;
  {
    std::lock_guard lock(importJob->shared->mutex);
    progress = importJob->shared->latest;
  }
  importJob->panel->setProgress(fractionOf(progress), progressText(progress));
  // Once the swap has begun, stopping would leave a mix; it runs to its end.
  importJob->panel->setCancelAllowed(progress.step != Step::swap &&
                                     !importJob->shared->stop.load());
}

void AppDelegate::cancelImport() {
  if (importJob != nullptr) importJob->shared->stop = true;
}

void AppDelegate::finishImport(ImportResult result) {
  importJob.reset();  // the worker has handed over its result; this waits for its thread
  importPending = false;

  if (quitAfterImport) {
    // The import is at a safe point; the quit that waited for it goes on through the gate.
    quitAfterImport = false;
    if (applicationShouldTerminate() == platform::TerminateReply::now) {
      desktop.replyToApplicationShouldTerminate(true);
    }
    return;
  }

  switch (result.outcome) {
    case Outcome::complete: {
      std::string informative =
          "Your earlier events and files are in Vessaro. Starting the show services now.";
      // The import stands; what it replaced and could not remove is only in the way.
      if (!result.leftover.empty()) {
        informative +=
            "\n\nWhat the import replaced could not all be removed: " + result.leftoverProblem +
            ". It is in " + result.leftover.string() +
            "; Vessaro tries again at its next start, or you may delete it.";
      }
      runAlert("Import complete", std::move(informative));
      break;
    }
    case Outcome::failed:
      runAlert("Import failed", std::move(result.description));
      break;
    case Outcome::cancelled:
      runAlert("Import cancelled", "Nothing was changed. Starting the show services again.");
      break;
  }
  // Does nothing once a quit was decided while the alert was open.
  startServices();
}

}  // namespace vessaro
