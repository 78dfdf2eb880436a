#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace vessaro {

// What one import is to do.
struct ImportPlan {
  std::filesystem::path source;  // only read, never changed
  // Either may be a link (to a larger disk, a moved home): followed at the top, unless someone
  // else could replace the link.
  std::filesystem::path dataDir;
  std::filesystem::path appSupport;  // where the backup folder goes
  std::string stamp;                 // the backup folder is "Vessaro backup <stamp>"
  bool syncToDisk = true;            // false only to measure what the syncs cost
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
  std::string description;  // why it failed, and what that left in the data folder
  // The finished backup this import made: it is the person's, kept whatever the outcome.
  std::filesystem::path backup;
  // What the import could not remove when it was done with it: where it is and why. A
  // complete import stands all the same; the leftover is tried again at the next launch.
  std::filesystem::path leftover;
  std::string leftoverProblem;
};

// The names an import never takes from the source: the current installation's housekeeping,
// and the import's own folders.
bool isImportSkipped(const std::string& name);

// The folder in the data folder where an import lays out its copies before the swap.
inline constexpr const char* stagingFolderName = ".vessaro-import";

// A finished backup's folder beside the data folder: this, followed by the backup stamp.
inline constexpr const char* backupPrefix = "Vessaro backup ";
// The folder beside the data folder in which a backup is made, followed by the backup stamp,
// and the mark file that is written (and put on disk) in it before anything else: the
// launch removes only folders of that name that hold the mark, or nothing at all.
inline constexpr const char* unfinishedBackupPrefix = ".vessaro-unfinished-backup-";
inline constexpr const char* unfinishedBackupMark = "vessaro-unfinished-backup";

// One import, as a transaction. Before anything is touched, the source is looked at whole
// (pipes, sockets, devices and links into the data folder or a backup refuse it). Then:
//   1. the data folder is copied into a marked folder of the program's own; the copy is put
//      on disk and leaves it, in one rename, for its final name "Vessaro backup <stamp>"; the
//      folder that holds it is put on disk, and only then does the mark go. A backup under
//      its final name is whole, and it is never removed (also when the import is cancelled
//      or fails later);
//   2. every selected entry is copied into one staging folder in the data folder and put on
//      disk; then the journal of the names to swap is written and put on disk, with the
//      staging folder;
//   3. the entries are swapped in by renames (each undone should a later one fail), and the
//      data folder and the staging folder are put on disk;
//   4. the commit mark is written and put on disk: from here on the import stands;
//   5. the staging folder is renamed, in one step, to a trash name and removed. What cannot
//      be removed is named in the result and left for the next launch; it is never undone.
// A failure or a stop request before the commit leaves the data folder exactly as it was; the
// result says what is on disk when something could not be put back or removed.
//
// Runs on any one thread. `progress` is called on that thread; `stop` may be set from any
// thread and is obeyed until the swap begins.
ImportResult runImport(const ImportPlan& plan, const std::atomic<bool>& stop,
                       const std::function<void(const ImportProgress&)>& progress);

// What imports that were cut short (a crash, a kill, a power cut) or could not clean up left.
struct ImportLeftovers {
  std::vector<std::filesystem::path> trash;  // the program's own copies: to be removed
  std::vector<std::filesystem::path> kept;   // hold data that could not be put back: kept
  // What could not be settled (entries kept, the data folder not saved to disk), told as is.
  std::optional<Error> problem;
};

// Quick, and run before the show services see the data (at launch, and before an import):
// an import cut short before its commit is undone by renames (only entries that its journal
// names, and whose originals are in its staging folder); a committed one stands. Either way
// its staging folder is then set aside under a trash name, or, when some entry could not be
// put back, under a name that is never removed; when what was put back cannot be saved to
// disk, it keeps its name (and journal) for the next try. Lists every leftover to remove:
// set-aside staging folders, and the marked folders of backups that were never finished.
ImportLeftovers settleImportLeftovers(const std::filesystem::path& dataDir,
                                      const std::filesystem::path& appSupport);

// Slow, off the main thread: removes the listed trash (the mark of an unfinished backup last,
// so that a removal cut short still carries it); stops early once `stop` is set.
// Goes on past what it cannot remove and answers the first such failure.
Result<void> removeImportLeftovers(const ImportLeftovers& leftovers, const std::atomic<bool>& stop);

}  // namespace vessaro
