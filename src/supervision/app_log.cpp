#include "platform/data_file.h"
#include "shell/app_delegate.h"

namespace vessaro {

// Opens dataDir/app.log for appending on first use and keeps it open for the program's life.
// Returns null when it cannot be opened; the next chunk tries again.
std::shared_ptr<platform::FileHandle> AppDelegate::logHandle() {
  if (appLog != nullptr) return appLog;

  const auto file = paths.dataDir / "app.log";
  // Appending (O_APPEND) rather than writing at a remembered offset: a log that someone
  // empties or trims while it is open then grows from its new end, with no hole of zeros.
  auto opened = platform::openDataFile(file, platform::DataFileMode::append, 0600);
  if (!opened.fd.valid()) {
    // A link, a pipe or a folder in its place is left alone and reported once; other
    // failures (no data folder yet) are not the person's to act on.
    if (opened.notRegular && !appLogRefusalReported) {
      appLogRefusalReported = true;
      reportDataFileRefused("app.log", std::move(opened.description));
    }
    return nullptr;
  }
  appLog = platform::FileHandle::forOpenFile(std::move(opened.fd), file);
  return appLog;
}

// Called by the relays of up to two runs at once (at a restart): the mutex keeps every
// chunk whole in the file. A failed write loses that chunk only; relaying goes on.
void AppDelegate::appendToLog(std::string_view chunk) {
  std::lock_guard lock(appLogMutex);
  if (auto log = logHandle()) (void)log->write(chunk);
}

}  // namespace vessaro
