#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "import/import_job.h"
#include "import/import_run.h"
#include "import/import_transaction.h"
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
  text += '\n';
  text += amount(progress.bytesDone) + " of " + amount(progress.bytesTotal) + " \u00B7 " +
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

void ImportRun::startWork() {
  auto job = std::make_unique<ImportJob>();
  ImportPlan plan{source_, paths_.dataDir, paths_.appSupport, text::backupStamp(desktop_.now())};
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

void ImportRun::showImportProgress() {
  if (state() != State::working || importJob->panel != nullptr) return;
  importJob->panel = desktop_.showProgress(progressTitle, [link = link_] {
    Link::post(link, [](ImportRun& self) { self.cancelImport(); });
  });
  refreshImportProgress();
  importJob->refresh = desktop_.scheduledTimer(importProgressRefresh, true, [link = link_](Timer&) {
    Link::post(link, [](ImportRun& self) { self.refreshImportProgress(); });
  });
}

void ImportRun::refreshImportProgress() {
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

namespace {

// What stays on disk beside the outcome: the backup, and what could not be removed.
std::string whatStays(const ImportResult& result) {
  std::string text;
  if (!result.backup.empty() && result.outcome != Outcome::complete) {
    text += "\n\nThe backup of your data from before this import is kept in " +
            result.backup.string() + ". Each import adds one; delete those you do not need.";
  }
  if (!result.leftover.empty()) {
    text += std::string("\n\n") +
            (result.outcome == Outcome::complete ? "What the import replaced"
                                                 : "What the import left") +
            " could not all be removed: " + result.leftoverProblem + ". It is in " +
            result.leftover.string() +
            "; Vessaro tries again at its next start, or you may delete it.";
  }
  return text;
}

}  // namespace

void ImportRun::report(ImportResult result) {
  // A quit that waited for this safe point goes on from here; nothing is reported.
  if (host_.importSettled()) {
    fire(Event::quitWentOn);
    return;
  }

  std::string message;
  std::string informative;
  switch (result.outcome) {
    case Outcome::complete:
      message = "Import complete";
      informative =
          "Your earlier events and files are in Vessaro. Starting the show services now." +
          whatStays(result);
      break;
    case Outcome::failed:
      message = "Import failed";
      informative = result.description + whatStays(result);
      break;
    case Outcome::cancelled:
      message = "Import cancelled";
      informative = "Nothing was changed. Starting the show services again." + whatStays(result);
      break;
  }
  host_.showAlert({std::move(message), std::move(informative), {}}, true, [link = link_](int) {
    Link::post(link, [](ImportRun& self) { self.reportAnswered(); });
  });
}

}  // namespace vessaro
