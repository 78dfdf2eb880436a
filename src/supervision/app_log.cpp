#include <chrono>
#include <string>
#include <vector>

#include "platform/data_file.h"
#include "platform/files.h"
#include "platform/log_file.h"
#include "platform/own_entries.h"
#include "supervision/app_log.h"

namespace vessaro {

AppLog::AppLog(std::filesystem::path file, Problems problems)
    : file_(std::move(file)), problems_(std::move(problems)) {}

// app.log.1 and up: the older logs, next to the log itself.
std::filesystem::path AppLog::olderLog(int number) const {
  return file_.string() + "." + std::to_string(number);
}

Result<void> AppLog::create() {
  auto log = platform::openDataFile(file_, platform::DataFileMode::append, logFileMode);
  if (!log) return log.error();
  return {};
}

// Opens dataDir/app.log for appending on first use and keeps it open, unless the name has
// come to mean another file (moved away, deleted, replaced), which is looked at at most once a
// second. Returns null when it cannot be opened; the next chunk tries again.
std::shared_ptr<platform::FileHandle> AppLog::logHandle() {
  const auto& file = file_;
  const auto now = std::chrono::steady_clock::now();
  if (appLog_ != nullptr && now - checkedAt_ >= logCheckInterval) {
    checkedAt_ = now;
    const auto named = platform::identityAt(file);
    if (!named || named != platform::identityOf(*appLog_)) appLog_.reset();
  }
  if (appLog_ != nullptr) return appLog_;

  // Appending (O_APPEND) rather than writing at a remembered offset: a log that someone
  // empties or trims while it is open then grows from its new end, with no hole of zeros.
  auto opened = platform::openDataFile(file, platform::DataFileMode::append, logFileMode);
  if (!opened) {
    // A link, a pipe or a folder in its place is left alone and reported once; other
    // failures (no data folder yet) are not the person's to act on.
    if (opened.error().cause == Error::Cause::notRegularFile && !refusalReported_) {
      refusalReported_ = true;
      problems_.refused(file.filename().string(), opened.error().description);
    }
    return nullptr;
  }
  appLog_ = platform::FileHandle::forOpenFile(std::move(opened.value()), file);
  size_ = appLog_->seekToEndOfFile();
  checkedAt_ = now;
  return appLog_;
}

// Past the size bound, app.log becomes app.log.1, the older ones move up one place to
// app.log.5 and the oldest goes; the next chunk starts a new app.log. Only regular files are
// moved or removed. A place taken by anything else (a folder, a link, a pipe) is left alone,
// told once, and passed over, and so is an oldest file that cannot be removed: the log then
// keeps one older file fewer. Where app.log cannot be moved at all, it is emptied instead, so
// that the log stays bounded whatever is in the way. A name that no longer means the open
// file is reopened instead.
void AppLog::rotateLog() {
  const auto& file = file_;
  const auto named = platform::identityAt(file);
  if (!named || named != platform::identityOf(*appLog_)) {
    appLog_.reset();
    return;
  }
  const auto passOver = [this](int generation, const std::string& why) {
    const std::string name = olderLog(generation).filename().string();
    problems_.other(name, "Vessaro cannot use " + name,
                    why +
                        ". Vessaro leaves it as it is and keeps one older log fewer. Move "
                        "it out of the data folder, and the log uses that place again.");
  };

  std::vector<int> places;  // the generations that can hold an older log, newest first
  for (int generation = 1; generation <= keptLogGenerations; ++generation) {
    const auto path = olderLog(generation);
    const auto found = platform::entryAt(path);
    if (found.kind == platform::EntryKind::none || found.kind == platform::EntryKind::regularFile) {
      places.push_back(generation);
    } else {
      passOver(generation, path.string() + " is " + found.what + ", not a regular file");
    }
  }
  // The oldest place is made free: its file goes, or the place is passed over.
  while (!places.empty()) {
    const auto oldest = olderLog(places.back());
    if (platform::entryAt(oldest).kind == platform::EntryKind::none) break;
    auto removed = platform::removeOldestLog(oldest);
    if (removed) {
      removedLogs_.close(std::move(removed.value()));
      break;
    }
    passOver(places.back(), removed.error().description);
    places.pop_back();
  }
  for (std::size_t i = places.size(); i-- > 1;) {
    const auto from = olderLog(places[i - 1]);
    if (platform::entryAt(from).kind != platform::EntryKind::regularFile) continue;
    // One that cannot move stays in its place and is removed or passed over next time.
    (void)platform::files::moveItem(from, olderLog(places[i]));
  }
  const Result<void> moved = places.empty()
                                 ? Error{"Every place for an older log is taken"}
                                 : platform::files::moveItem(file, olderLog(places.front()));
  if (moved) {
    appLog_.reset();
    return;
  }
  // Nowhere to go: the oldest output goes rather than the log growing without bound.
  problems_.other(file.filename().string() + " rotation",
                  "Vessaro cannot rotate " + file.filename().string(),
                  moved.error().description +
                      ". So that the log stays bounded, Vessaro empties app.log each time it "
                      "reaches 10 MiB, and the output before that is lost.");
  // A log that cannot even be emptied grows; its writes go on and nothing more can be done.
  (void)platform::emptyLog(*appLog_);
  size_ = 0;
}

// Called by the relays of up to two runs at once (at a restart): the mutex keeps every
// chunk whole in one file. A failed write loses that chunk only; relaying goes on.
void AppLog::append(std::string_view chunk) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  auto log = logHandle();
  if (log != nullptr && size_ >= logRotationSize) {
    rotateLog();
    log = logHandle();
  }
  if (log == nullptr) return;
  if (log->write(chunk)) size_ += chunk.size();
}

std::shared_ptr<const platform::FileHandle> AppLog::openHandle() const {
  std::lock_guard lock(mutex_);
  return appLog_;
}

void AppLog::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  appLog_.reset();
}

}  // namespace vessaro
