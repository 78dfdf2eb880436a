#include <string>

#include "platform/files.h"
#include "shell/app_delegate.h"
#include "shell/autostart_entry.h"

namespace vessaro {
namespace {

constexpr unsigned autostartFolderMode = 0700;

}  // namespace

// Read from the file each time, so that an entry the user removed or added by hand shows as
// it is.
void AppDelegate::refreshStartAtLogin() {
  if (startAtLoginItem == nullptr) return;
  const bool on = !paths.autostartEntry.empty() && platform::files::exists(paths.autostartEntry);
  startAtLoginItem->setOn(on);
}

void AppDelegate::toggleStartAtLogin() {
  refreshStartAtLogin();
  const bool wasOn = startAtLoginItem != nullptr && startAtLoginItem->isOn();
  platform::Failure failure;
  if (paths.autostartEntry.empty()) {
    failure = platform::Error{"The desktop reports no configuration folder for this user."};
  } else if (wasOn) {
    failure = platform::files::removeItem(paths.autostartEntry);
  } else if (auto entry = autostartEntryText(desktop.bundlePath())) {
    failure = platform::files::createDirectory(paths.autostartEntry.parent_path(), true,
                                               autostartFolderMode);
    if (!failure) failure = platform::files::replaceFile(paths.autostartEntry, *entry, 0644);
  } else {
    failure = platform::Error{"The path of the program, " + desktop.bundlePath().string() +
                              ", cannot be written in an autostart entry."};
  }
  refreshStartAtLogin();
  if (failure) {
    runAlert(wasOn ? "Vessaro could not turn off Start at Login"
                   : "Vessaro could not turn on Start at Login",
             failure->description);
  }
}

}  // namespace vessaro
