#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace vessaro {

// What one import is to do.
struct ImportPlan {
  std::filesystem::path source;      // only read, never changed
  std::filesystem::path dataDir;     // may be a link (to a larger disk): followed at the top
  std::filesystem::path appSupport;  // where the backup folder goes
  std::string stamp;                 // the backup folder is "Vessaro backup <stamp>"
};

struct ImportProgress {
  enum class Step { backup, copy, swap };
  Step step = Step::backup;
  std::uint64_t bytesDone = 0, bytesTotal = 0;
  std::size_t entriesDone = 0, entriesTotal = 0;
};

struct ImportResult {
  enum class Outcome { complete, failed, cancelled };
  Outcome outcome = Outcome::complete;
  std::string description;  // why it failed
};

// The names an import never takes from the source: the current installation's housekeeping,
// and the import's own staging folder.
bool isImportSkipped(const std::string& name);

// The folder in the data folder where an import lays out its copies before the swap.
inline constexpr const char* stagingFolderName = ".vessaro-import";

// One import, as a transaction. Before anything is touched, the source is looked at whole
// (pipes, sockets, devices and links into the data folder or a backup refuse it). Then the
// data folder is backed up under a temporary name, renamed when complete; every selected
// entry is copied into one staging folder in the data folder; only then are the entries
// swapped in by renames, each rename undone should a later one fail; and only at the end
// are the replaced entries removed. A failure or a stop request before the swap leaves the
// data folder exactly as it was.
//
// Runs on any one thread. `progress` is called on that thread; `stop` may be set from any
// thread and is obeyed until the swap begins.
ImportResult runImport(const ImportPlan& plan, const std::atomic<bool>& stop,
                       const std::function<void(const ImportProgress&)>& progress);

// What an import that was cut short (a crash, a kill) left behind: a half-made backup under
// its temporary name, and the staging folder. Entries already swapped in by an import that
// had not finished are swapped back, so the data folder is as before that import; copies
// and half-made backups are removed. Nothing that holds the person's data is removed unless
// the import had finished with it. Fails, keeping what it could not settle, on the first
// problem.
platform::Failure clearImportLeftovers(const std::filesystem::path& dataDir,
                                       const std::filesystem::path& appSupport);

// The part of the above that must happen before the show services start again, and is
// quick: the swap of an unfinished import undone by renames. Removal is left to the next
// import, which runs off the main thread.
platform::Failure restoreInterruptedImport(const std::filesystem::path& dataDir);

}  // namespace vessaro
