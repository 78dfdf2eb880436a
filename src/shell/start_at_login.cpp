#include <cstddef>
#include <string>

#include "platform/files.h"
#include "platform/own_entries.h"
#include "shell/app_delegate.h"
#include "shell/autostart_entry.h"

namespace vessaro {
namespace {

constexpr unsigned autostartFolderMode = 0700;
// The menu reads the entry on the GUI thread: an entry is a few lines, and a huge file is
// read only this far.
constexpr std::size_t entryReadLimit = 64 * 1024;

}  // namespace

// Read from the file each time, so that an entry the user removed, added or turned off by
// hand shows as it is. It is only read: a link is followed only to a regular file, and a
// folder, pipe or device is never opened.
void AppDelegate::refreshStartAtLogin() {
  if (startAtLoginItem == nullptr) return;
  bool on = false;
  if (!paths.autostartEntry.empty()) {
    const auto entry = platform::readRegularFile(paths.autostartEntry, entryReadLimit);
    on = entry && autostartEntryIsOn(*entry);
  }
  startAtLoginItem->setOn(on);
}

// Turning off removes the entry, a regular file or a link; turning on writes an entry that is
// on in place of whatever file or link is there (one turned off in the desktop's settings,
// say). Anything else at that path is the person's, and stays.
void AppDelegate::toggleStartAtLogin() {
  refreshStartAtLogin();
  const bool wasOn = startAtLoginItem != nullptr && startAtLoginItem->isOn();
  const auto& file = paths.autostartEntry;
  Result<void> done;
  if (file.empty()) {
    done = Error{"The desktop reports no configuration folder for this user."};
  } else if (const auto found = platform::entryAt(file); found.kind == platform::EntryKind::other) {
    done = Error{file.string() + " is " + found.what +
                 ", not an autostart entry. Vessaro leaves it as it is; move it "
                 "away, then choose Start at Login again."};
  } else if (wasOn) {
    done = platform::removeFileOrLink(file);
  } else {
    const auto entry = autostartEntryText(desktop.bundlePath());
    if (!entry) {
      done = entry.error();
    } else {
      done = platform::files::createDirectory(file.parent_path(), true, autostartFolderMode);
      if (done) done = platform::files::replaceFile(file, entry.value(), 0644);
    }
  }
  refreshStartAtLogin();
  if (!done) {
    tell(wasOn ? "Vessaro could not turn off Start at Login"
               : "Vessaro could not turn on Start at Login",
         done.error().description);
  }
}

}  // namespace vessaro
