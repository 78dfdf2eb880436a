/*
 * Shows how far a working import has got. The panel is opened at most once per job and filled from
 * a copy of the progress that the worker shares; a repeating timer then redraws it. Cancel presses
 * and timer ticks both come back through the run's link, so they are dropped once the run is gone.
 */
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>

#include "import/import_job.h"
#include "import/import_run.h"
#include "import/import_transaction.h"

namespace vessaro {
namespace {

using Step = ImportProgress::Step;

constexpr const char* progressTitle = "Importing show data";

// Units are decimal: 1234567 bytes become 1234.567 KB, then 1.234567 MB, printed as "1.2 MB".
std::string amount(std::uint64_t bytes) {
  static constexpr const char* units[] = {"KB", "MB", "GB", "TB"};
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  double value = static_cast<double>(bytes) / 1000;
  std::size_t unit = 0;
  // Stops at the last unit, so huge amounts stay in TB instead of indexing past the array.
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

// Bytes decide when there are any; otherwise items do, so 3 of 4 empty files give 0.75. With both
// totals zero it returns 0 rather than dividing by zero.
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

void ImportRun::showImportProgress() {
  // A quit decided during the work moves the state to closing, and then no panel opens.
  if (state() != State::working || importJob->panel != nullptr) return;
  importJob->panel = dialogs_.showProgress(progressTitle, [link = link_] {
    Link::post(link, [](ImportRun& self) { self.cancelImport(); });
  });
  // Fills the panel now; the first tick comes only after a full interval.
  refreshImportProgress();
  importJob->refresh =
      mainQueue_.scheduledTimer(importProgressRefresh, true, [link = link_](Timer&) {
        Link::post(link, [](ImportRun& self) { self.refreshImportProgress(); });
      });
}

void ImportRun::refreshImportProgress() {
  // A tick already queued can arrive after the job has ended.
  if (importJob == nullptr || importJob->panel == nullptr) return;
  ImportProgress progress;
  {
    // Held only for the copy, so the worker never waits for the panel to draw.
    std::lock_guard lock(importJob->shared->mutex);
    progress = importJob->shared->latest;
  }
  importJob->panel->setProgress(fractionOf(progress), progressText(progress));
  // Once the swap has begun, stopping would leave a mix; it runs to its end.
  importJob->panel->setCancelAllowed(progress.step != Step::swap &&
                                     !importJob->shared->stop.load());
}

}  // namespace vessaro
