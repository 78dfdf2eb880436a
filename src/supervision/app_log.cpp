#include "platform/files.h"
#include "shell/app_delegate.h"

namespace vessaro {

// Opens dataDir/app.log for appending on first use and keeps it open for the program's life.
// Returns null when it cannot be opened; the next chunk tries again.
std::shared_ptr<platform::FileHandle> AppDelegate::logHandle() {
  if (appLog != nullptr) return appLog;

  const auto file = paths.dataDir / "app.log";
  if (!platform::files::exists(file)) {
    // Whether this worked shows when the file is opened next.
    (void)platform::files::createFile(file, "", 0600);
  }
  auto opened = platform::FileHandle::forWritingAt(file);
  if (!opened) return nullptr;

  appLog = std::move(opened.value());
  appLog->seekToEndOfFile();
  return appLog;
}

// Called by the relays of up to two runs at once (at a restart): the mutex keeps every
// chunk whole in the file. A failed write loses that chunk only; relaying goes on.
void AppDelegate::appendToLog(std::string_view chunk) {
  std::lock_guard lock(appLogMutex);
  if (auto log = logHandle()) (void)log->write(chunk);
}

}  // namespace vessaro
