#include <chrono>
#include <string>

#include "platform/files.h"
#include "platform/log_file.h"
#include "shell/app_delegate.h"
#include "shell/bounds.h"

namespace vessaro {
namespace {

constexpr unsigned logFileMode = 0600;

std::filesystem::path logFile(const std::filesystem::path& dataDir, int generation = 0) {
  std::string name = "app.log";
  if (generation > 0) name += "." + std::to_string(generation);
  return dataDir / name;
}

}  // namespace

// Opens dataDir/app.log for appending on first use and keeps it open, unless the name has
// come to mean another file (moved away, deleted, replaced), which is looked at at most once a
// second. Returns null when it cannot be opened; the next chunk tries again.
std::shared_ptr<platform::FileHandle> AppDelegate::logHandle() {
  const auto file = logFile(paths.dataDir);
  const auto now = std::chrono::steady_clock::now();
  if (appLog != nullptr && now - appLogCheckedAt >= logCheckInterval) {
    appLogCheckedAt = now;
    const auto named = platform::identityAt(file);
    if (!named || named != platform::identityOf(*appLog)) appLog.reset();
  }
  if (appLog != nullptr) return appLog;

  auto opened = platform::openLogForAppending(file, logFileMode);
  if (!opened) return nullptr;
  appLog = std::move(opened.value());
  appLogSize = appLog->seekToEndOfFile();
  appLogCheckedAt = now;
  return appLog;
}

// Past the size bound, app.log becomes app.log.1, the older ones move up one place to
// app.log.5 and the oldest goes; the next chunk starts a new app.log. Renames never follow a
// link, and a name that no longer means the open file is reopened instead.
void AppDelegate::rotateLog() {
  const auto file = logFile(paths.dataDir);
  const auto named = platform::identityAt(file);
  if (!named || named != platform::identityOf(*appLog)) {
    appLog.reset();
    return;
  }
  (void)platform::files::removeItem(logFile(paths.dataDir, keptLogGenerations));
  for (int generation = keptLogGenerations - 1; generation >= 1; --generation) {
    (void)platform::files::moveItem(logFile(paths.dataDir, generation),
                                    logFile(paths.dataDir, generation + 1));
  }
  if (platform::files::moveItem(file, logFile(paths.dataDir, 1))) {
    // The place is taken by something that would not move: go on in this file rather than
    // lose output, and try again after another bound's worth.
    appLogSize = 0;
    return;
  }
  appLog.reset();
}

// Called by the relays of up to two runs at once (at a restart): the mutex keeps every
// chunk whole in one file. A failed write loses that chunk only; relaying goes on.
void AppDelegate::appendToLog(std::string_view chunk) {
  std::lock_guard lock(appLogMutex);
  auto log = logHandle();
  if (log != nullptr && appLogSize >= logRotationSize) {
    rotateLog();
    log = logHandle();
  }
  if (log == nullptr) return;
  if (!log->write(chunk)) appLogSize += chunk.size();
}

}  // namespace vessaro
