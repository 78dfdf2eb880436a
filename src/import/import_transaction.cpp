#include "import/import_transaction.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>

#include "import/source_overlap.h"
#include "import/source_survey.h"
#include "platform/files.h"

namespace vessaro {
namespace {

namespace fs = std::filesystem;
namespace files = platform::files;
using Outcome = ImportResult::Outcome;
using Step = ImportProgress::Step;

// The current installation's own housekeeping, never taken from an earlier one.
constexpr std::array<std::string_view, 10> importSkipNames = {
    "launcher.lock", "launcher.log", "backups",   "app.log",   "app.log.1",
    "app.log.2",     "app.log.3",    "app.log.4", "app.log.5", "show-control.port"};

// In the staging folder: the copies, the entries they replace, the names being swapped (for
// undoing a swap that was cut short) and the mark that the swap is complete.
constexpr const char* freshFolder = "new";
constexpr const char* asideFolder = "old";
constexpr const char* journalFile = "names";
constexpr const char* committedFile = "committed";
// Each journal record: one of these, the name, a NUL.
constexpr char replacesMark = 'R';  // the name replaces an entry of the data folder
constexpr char addsMark = 'A';      // the data folder had no entry of that name

// A staging folder that is done with is renamed, in one step, to one of these in the data
// folder: trash is removed; a kept one holds entries that could not be put back.
constexpr const char* trashPrefix = ".vessaro-import-trash-";
constexpr const char* keptPrefix = ".vessaro-import-kept-";
constexpr int setAsideTries = 1000;

// In a backup's unfinished folder: the copy of the data folder, until it gets its final name.
constexpr const char* backupCopyFolder = "data";
constexpr const char* unfinishedBackupText =
    "Vessaro is making a backup in this folder. An unfinished one is removed at Vessaro's "
    "next start.\n";
constexpr const char* cancelledText = "The import was cancelled. Nothing was changed.";

ImportResult failed(std::string description) {
  return ImportResult{Outcome::failed, std::move(description), {}, {}, {}};
}

std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// `prefix` followed by what the program puts after it: a number, or a backup stamp
// ("2024-03-05T14-07-09Z"). Anything else under a like name is the person's.
bool isNumbered(const std::string& name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// The import's own folders in the data folder.
bool isOwnName(const std::string& name) {
  return name == stagingFolderName || isNumbered(name, trashPrefix) || isNumbered(name, keptPrefix);
}

// A real folder, not a link to one.
bool isFolder(const fs::path& p) {
  std::error_code error;
  return fs::symlink_status(p, error).type() == fs::file_type::directory;
}

bool isEmptyOrMissingFolder(const fs::path& p) {
  if (!files::entryExists(p)) return true;
  auto names = files::contentsOfDirectory(p);
  return names && names.value().empty();
}

// An unfinished backup's folder as the program leaves it: of its name, holding its mark (a
// regular file), or nothing at all (emptied but for the folder itself; removing an empty
// folder loses nothing, whoever made it).
bool isUnfinishedBackup(const fs::path& p) {
  if (!p.filename().string().starts_with(unfinishedBackupPrefix) || !isFolder(p)) return false;
  std::error_code error;
  return fs::symlink_status(p / unfinishedBackupMark, error).type() == fs::file_type::regular ||
         isEmptyOrMissingFolder(p);
}

// Removes a leftover folder of the program's; the mark of an unfinished backup goes last, so
// that a removal cut short leaves a folder that still says what it is.
Result<void> removeLeftover(const fs::path& p, const std::function<bool()>& stopped) {
  if (!isFolder(p)) return files::removeTree(p);  // refuses it, saying why
  auto names = files::contentsOfDirectory(p);
  if (!names) return names.error();
  std::optional<Error> first;
  for (const auto& name : names.value()) {
    if (stopped && stopped()) return {};
    if (name == unfinishedBackupMark) continue;
    const auto entry = p / name;
    auto removed = isFolder(entry) ? files::removeTree(entry, stopped) : files::removeItem(entry);
    if (!removed && !first) first = removed.error();
  }
  if (first) return *first;
  if (stopped && stopped()) return {};
  if (files::entryExists(p / unfinishedBackupMark)) {
    if (auto removed = files::removeItem(p / unfinishedBackupMark); !removed) return removed;
  }
  return files::removeTree(p);
}

// Renames the staging folder to `prefix` followed by the first free number.
Result<fs::path> setAside(const fs::path& dataDir, const fs::path& staging, const char* prefix) {
  std::optional<Error> last;
  for (int n = 1; n <= setAsideTries; ++n) {
    const auto target = dataDir / (prefix + std::to_string(n));
    if (files::entryExists(target)) continue;
    auto moved = files::moveItem(staging, target);
    if (moved) return target;
    last = moved.error();
    if (files::entryExists(staging) && !files::entryExists(target)) break;  // not a name clash
  }
  if (last) return *last;
  return Error{"Cannot move " + staging.string() + ": too many leftovers of imports"};
}

// A folder without write permission for its owner cannot move to another folder (the
// rename rewrites its ".."), which root never notices. It is made writable for the move;
// the mode it had is given back afterwards.
std::optional<fs::perms> makeMovable(const fs::path& p) {
  std::error_code error;
  const auto status = fs::symlink_status(p, error);
  if (error || status.type() != fs::file_type::directory) return std::nullopt;
  if ((status.permissions() & fs::perms::owner_write) != fs::perms::none) return std::nullopt;
  fs::permissions(p, fs::perms::owner_write, fs::perm_options::add, error);
  return status.permissions();
}

void giveBackMode(const fs::path& p, const std::optional<fs::perms>& mode) {
  std::error_code ignored;
  if (mode) fs::permissions(p, *mode, fs::perm_options::replace, ignored);
}

struct Swapped {
  std::string name;
  bool hadOld = false;
  std::optional<fs::perms> oldMode;
};

ImportResult cancelled() {
  return ImportResult{Outcome::cancelled, cancelledText, {}, {}, {}};
}

// Tells, in `result`, what could not be removed.
void noteLeftover(ImportResult& result, const fs::path& where, const Error& why) {
  if (!result.leftover.empty()) return;  // the first one is told
  result.leftover = where;
  result.leftoverProblem = why.description;
}

class Transaction {
 public:
  Transaction(const ImportPlan& plan, const std::atomic<bool>& stop,
              const std::function<void(const ImportProgress&)>& progress)
      : plan_(plan),
        stop_(stop),
        progress_(progress),
        staging_(plan.dataDir / stagingFolderName),
        fresh_(staging_ / freshFolder),
        aside_(staging_ / asideFolder) {}

  ImportResult run() {
    auto result = steps();
    result.backup = backup_;
    if (!backupLeftover_.leftover.empty()) {
      noteLeftover(result, backupLeftover_.leftover, Error{backupLeftover_.leftoverProblem});
    }
    return result;
  }

 private:
  ImportResult steps() {
    if (auto apart = checkSourceApart(plan_.source, plan_.dataDir); !apart) {
      return failed(apart.error().description);
    }
    // The backups and the copies are written through these links.
    for (const auto& folder : {plan_.appSupport, plan_.dataDir}) {
      if (auto own = files::checkLinkIsOwn(folder); !own) {
        return failed(own.error().description + " Nothing was changed.");
      }
    }
    // What an earlier import left is settled first; its removal is the launch's. Entries that
    // could not be put back are kept aside and told once; they stand in no later import's way.
    if (auto problem = settleImportLeftovers(plan_.dataDir, plan_.appSupport).problem) {
      return failed(problem->description + " Nothing was imported.");
    }
    auto listing = files::contentsOfDirectory(plan_.source);
    if (!listing) return failed(listing.error().description);
    for (auto& name : listing.value()) {
      if (!isImportSkipped(name)) names_.push_back(std::move(name));
    }

    auto sourceSize = surveySource(plan_.source, names_, {plan_.dataDir, plan_.appSupport});
    if (!sourceSize) return failed(sourceSize.error().description);
    const bool backUp = files::exists(plan_.dataDir / "show.sqlite");
    CopySize dataSize;
    if (backUp) {
      auto measured = surveyFolder(plan_.dataDir, isOwnName);
      if (!measured) return failed(measured.error().description);
      dataSize = measured.value();
    }
    state_.bytesTotal = sourceSize.value().bytes + dataSize.bytes;
    state_.entriesTotal = sourceSize.value().entries + dataSize.entries;
    progress_(state_);

    if (backUp) {
      if (auto result = backup(); result.outcome != Outcome::complete) return result;
    }
    if (auto result = stage(); result.outcome != Outcome::complete) return result;
    return swap();
  }

  bool stopAsked() const { return stop_.load(); }

  Result<void> syncItem(const fs::path& p) const {
    // The data folder and the folder of the backups may be links (checked to be the person's
    // own): their folders are what is synced.
    if (!plan_.syncToDisk) return {};
    return files::syncItem(p, p == plan_.dataDir || p == plan_.appSupport);
  }
  Result<void> syncAll(const fs::path& p) const {
    if (!plan_.syncToDisk) return {};
    return files::syncFileSystem(p);
  }

  files::CopyOptions copyOptions(bool followTopLink) {
    return files::CopyOptions{followTopLink,
                              [this](std::uint64_t bytes, std::size_t entries) {
                                state_.bytesDone += bytes;
                                state_.entriesDone += entries;
                                progress_(state_);
                                return !stopAsked();
                              },
                              plan_.syncToDisk,
                              {}};
  }

  // The backup is made in a folder of the program's own, marked as unfinished (and put on
  // disk) before anything goes in; the copy is put on disk and only then gets its final name,
  // in one rename out of that folder: a backup under that name is always whole, also after a
  // power cut. The mark goes once the final name is on disk.
  ImportResult backup() {
    state_.step = Step::backup;
    const auto finished = plan_.appSupport / (backupPrefix + plan_.stamp);
    const auto unfinished = plan_.appSupport / (unfinishedBackupPrefix + plan_.stamp);
    const auto copy = unfinished / backupCopyFolder;
    const std::string what = "Cannot copy " + plan_.dataDir.string() + " to " + finished.string();
    // Two imports within one second: the second one fails here, before anything changed.
    if (files::entryExists(finished) || files::entryExists(unfinished)) {
      return failed(what + ": " + std::make_error_code(std::errc::file_exists).message());
    }
    if (auto made = files::createDirectory(unfinished, false, 0700); !made) {
      return failed(made.error().description);
    }
    const auto mark = unfinished / unfinishedBackupMark;
    auto copied = files::createFile(mark, unfinishedBackupText, 0600);
    if (copied) copied = syncItem(mark);
    if (copied) copied = syncItem(unfinished);
    // The data folder may be a link to another disk: the backup holds the data, not the link.
    // The import's own folders are no data of the person's.
    auto options = copyOptions(true);
    options.skipAtTop = isOwnName;
    if (copied) copied = files::copyItem(plan_.dataDir, copy, options);
    if (copied) copied = syncAll(copy);
    if (copied) copied = files::moveItem(copy, finished);
    if (!copied) {
      auto result = stopAsked() ? cancelled() : failed(copied.error().description);
      // What cannot be removed now still carries its mark: the next launch removes it.
      if (auto removed = removeLeftover(unfinished, {}); !removed) {
        noteLeftover(result, unfinished, removed.error());
      }
      return result;
    }
    backup_ = finished;
    if (auto synced = syncItem(plan_.appSupport); !synced) {
      // The final name may not be on disk: the marked folder stays, for the next launch, in
      // case a power cut brings the copy back into it.
      return failed(synced.error().description);
    }
    // The marked folder that held the copy: told with the import's result, whatever it is.
    if (auto removed = removeLeftover(unfinished, {}); !removed) {
      noteLeftover(backupLeftover_, unfinished, removed.error());
    }
    return {};
  }

  ImportResult stage() {
    state_.step = Step::copy;
    // Whatever still stands in the staging folder's place is not one the program made (that
    // was set aside before): it stays as it is, and nothing is written through it.
    if (files::entryExists(staging_)) {
      return failed("Cannot create the folder " + staging_.string() + ": " +
                    std::make_error_code(std::errc::file_exists).message());
    }
    if (auto made = files::createDirectory(staging_, false, 0700); !made) {
      return failed(made.error().description);
    }
    for (const auto& folder : {fresh_, aside_}) {
      if (auto made = files::createDirectory(folder, false, 0700); !made) {
        return dropStaging(failed(made.error().description));
      }
    }
    for (const auto& name : names_) {
      if (auto copied = files::copyItem(plan_.source / name, fresh_ / name, copyOptions(false));
          !copied) {
        if (stopAsked()) return dropStaging(cancelled());
        return dropStaging(failed(copied.error().description));
      }
      freshModes_.push_back(makeMovable(fresh_ / name));
    }
    if (stopAsked()) return dropStaging(cancelled());
    // The copies go on disk before the journal names them; the journal and the staging
    // folder go on disk before the first rename, so that a swap cut short can be undone.
    if (auto synced = syncAll(staging_); !synced) {
      return dropStaging(failed(synced.error().description));
    }
    // Each name with what it does: replaces an entry of the data folder, or adds one.
    std::string journal;
    for (const auto& name : names_) {
      journal += (files::entryExists(plan_.dataDir / name) ? replacesMark : addsMark) + name + '\0';
    }
    const auto journalPath = staging_ / journalFile;
    auto written = files::createFile(journalPath, journal, 0600);
    if (written) written = syncItem(journalPath);
    if (written) written = syncItem(staging_);
    if (written) written = syncItem(plan_.dataDir);
    if (!written) return dropStaging(failed(written.error().description));
    return {};
  }

  // Once the swap is undone, the staging folder holds only copies. It leaves its name first,
  // in one step, so that no launch after a crash mid-removal reads its journal against a
  // half-removed new/ (and takes an original for a copy).
  ImportResult dropStaging(ImportResult result) {
    // What cannot be removed now is trash, or a staging folder without a journal (only
    // copies): either way the next launch sets it aside and removes it.
    auto trash = setAside(plan_.dataDir, staging_, trashPrefix);
    if (trash) {
      if (auto removed = files::removeTree(trash.value()); !removed) {
        noteLeftover(result, trash.value(), removed.error());
      }
      return result;
    }
    const auto journal = staging_ / journalFile;
    if (files::entryExists(journal)) {
      if (auto unjournaled = files::removeItem(journal); !unjournaled) {
        noteLeftover(result, staging_, unjournaled.error());
        return result;
      }
    }
    if (auto removed = files::removeTree(staging_); !removed) {
      noteLeftover(result, staging_, removed.error());
    }
    return result;
  }

  ImportResult swap() {
    state_.step = Step::swap;
    progress_(state_);
    std::vector<Swapped> done;
    for (std::size_t i = 0; i < names_.size(); ++i) {
      Swapped entry{names_[i], false, std::nullopt};
      if (auto swapped = swapIn(entry); !swapped) return undoSwap(done, swapped.error());
      done.push_back(std::move(entry));
    }
    // The renames go on disk before the commit mark can.
    auto synced = syncItem(plan_.dataDir);
    if (synced) synced = syncItem(aside_);
    if (synced) synced = syncItem(fresh_);
    if (!synced) return undoSwap(done, synced.error());
    if (auto committed = commit(); !committed) {
      // Without the mark on disk the import has not happened; a mark that cannot be taken
      // back stands.
      if (!files::entryExists(staging_ / committedFile)) return undoSwap(done, committed.error());
    }
    // From here on the import stands, even if what follows is cut short.
    for (std::size_t i = 0; i < names_.size(); ++i) {
      giveBackMode(plan_.dataDir / names_[i], freshModes_[i]);
    }
    return cleanUp();
  }

  Result<void> commit() {
    const auto mark = staging_ / committedFile;
    auto marked = files::createFile(mark, "", 0600);
    if (marked) marked = syncItem(mark);
    if (marked) marked = syncItem(staging_);
    // The mark taken back goes on disk where it can; the commit has failed either way, and
    // that is what is answered.
    if (!marked && files::entryExists(mark) && files::removeItem(mark)) (void)syncItem(staging_);
    return marked;
  }

  // The staging folder leaves its name in one step, so that no later look at it can take a
  // half-removed one for an import to undo; then it goes. What cannot go is told, and stays
  // for the next launch to remove.
  ImportResult cleanUp() {
    ImportResult result;
    auto trash = setAside(plan_.dataDir, staging_, trashPrefix);
    if (!trash) {
      noteLeftover(result, staging_, trash.error());
      return result;
    }
    if (auto removed = files::removeTree(trash.value()); !removed) {
      noteLeftover(result, trash.value(), removed.error());
    }
    return result;
  }

  Result<void> swapIn(Swapped& entry) {
    const auto target = plan_.dataDir / entry.name;
    entry.hadOld = files::entryExists(target);  // a link that points nowhere counts too
    if (entry.hadOld) {
      entry.oldMode = makeMovable(target);
      if (auto aside = files::moveItem(target, aside_ / entry.name); !aside) {
        giveBackMode(target, entry.oldMode);
        return aside;
      }
    }
    if (auto swapped = files::moveItem(fresh_ / entry.name, target); !swapped) {
      if (entry.hadOld && files::moveItem(aside_ / entry.name, target)) {
        giveBackMode(target, entry.oldMode);
      }
      return swapped;
    }
    return {};
  }

  // Puts back what the swap replaced, last first, and fails the import with `why`, saying
  // what the disk then holds.
  ImportResult undoSwap(const std::vector<Swapped>& done, const Error& why) {
    std::vector<std::string> stayedIn;  // imported entries that could not leave the data folder
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      const auto target = plan_.dataDir / it->name;
      if (!files::moveItem(target, fresh_ / it->name)) {
        stayedIn.push_back(it->name);
        continue;
      }
      if (!it->hadOld) continue;
      if (!files::moveItem(aside_ / it->name, target)) continue;  // shows in old/ below
      giveBackMode(target, it->oldMode);
    }
    // The entries put back go on disk before the staging folder loses its journal.
    const auto saved = syncItem(plan_.dataDir);
    auto listing = files::contentsOfDirectory(aside_);
    const std::vector<std::string> notBack =
        listing ? std::move(listing.value()) : std::vector<std::string>{};
    if (saved && stayedIn.empty() && notBack.empty() && listing) {
      return dropStaging(failed(why.description));
    }
    // Left where it is, journal and all: the next launch or import tries again to put back
    // what it names, and keeps what it cannot under a name that is never removed.
    std::string text = why.description + ".";
    if (!stayedIn.empty()) {
      text += " These imported entries could not be taken out of the data folder again: " +
              listed(stayedIn) + ".";
    }
    if (!notBack.empty()) {
      text += " These replaced entries could not be put back; they are kept in " + aside_.string() +
              ": " + listed(notBack) + ".";
    }
    if (!listing) text += " " + listing.error().description + ".";
    if (stayedIn.empty() && notBack.empty() && listing) {
      text +=
          " Everything the import replaced was put back, but the data folder could not be "
          "saved to disk: " +
          saved.error().description + ". The import's copies stay in " + staging_.string() +
          " until Vessaro's next start.";
    } else {
      text += " Vessaro tries again to put them back at its next start.";
    }
    return failed(std::move(text));
  }

  const ImportPlan& plan_;
  const std::atomic<bool>& stop_;
  const std::function<void(const ImportProgress&)>& progress_;
  const fs::path staging_, fresh_, aside_;
  std::vector<std::string> names_;
  std::vector<std::optional<fs::perms>> freshModes_;
  fs::path backup_;              // the finished backup of this import, if any: kept
  ImportResult backupLeftover_;  // what the backup left and could not remove, if anything
  ImportProgress state_;
};

struct JournalEntry {
  std::string name;
  bool replaces = false;  // an entry of the data folder was there (and went to old/)
};

// What the journal holds; nothing when it is missing or not a regular file. A record that
// could lead out of the data folder, or that is not of this form, is dropped.
std::vector<JournalEntry> journalEntries(const fs::path& staging) {
  std::vector<JournalEntry> entries;
  const auto journal = staging / journalFile;
  std::error_code error;
  if (fs::symlink_status(journal, error).type() != fs::file_type::regular) return entries;
  std::ifstream in(journal, std::ios::binary);
  for (std::string record; std::getline(in, record, '\0');) {
    if (record.size() < 2 || (record[0] != replacesMark && record[0] != addsMark)) continue;
    std::string name = record.substr(1);
    if (name == "." || name == ".." || name.find('/') != std::string::npos) continue;
    entries.push_back({std::move(name), record[0] == replacesMark});
  }
  return entries;
}

// Undoes the swap of an import that never committed, last name first. An entry moves back
// only when the journal names it and its original lies in old/ (the copy in its place goes
// back to new/ first); a copy of a name the data folder did not have leaves the data folder.
// Fails when old/ is not empty at the end.
Result<void> undoInterruptedSwap(const fs::path& dataDir, const fs::path& staging) {
  const auto fresh = staging / freshFolder;
  const auto aside = staging / asideFolder;
  auto entries = journalEntries(staging);
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const auto target = dataDir / it->name;
    const auto copy = fresh / it->name;
    const auto original = aside / it->name;
    const bool copyInPlace = !files::entryExists(copy) && files::entryExists(target);
    if (it->replaces) {
      if (!files::entryExists(original)) continue;  // not swapped, or no original to go back
      if (copyInPlace) {
        if (auto moved = files::moveItem(target, copy); !moved) return moved;
      }
      if (auto moved = files::moveItem(original, target); !moved) return moved;
    } else if (copyInPlace) {
      if (auto moved = files::moveItem(target, copy); !moved) return moved;
    }
  }
  if (!isEmptyOrMissingFolder(aside)) {
    return Error{"The folder " + aside.string() +
                 " holds entries of the data folder that could not be put back."};
  }
  return {};
}

}  // namespace

bool isImportSkipped(const std::string& name) {
  return isOwnName(name) ||
         std::find(importSkipNames.begin(), importSkipNames.end(), name) != importSkipNames.end();
}

ImportResult runImport(const ImportPlan& plan, const std::atomic<bool>& stop,
                       const std::function<void(const ImportProgress&)>& progress) {
  return Transaction(plan, stop, progress).run();
}

ImportLeftovers settleImportLeftovers(const fs::path& dataDir, const fs::path& appSupport) {
  ImportLeftovers leftovers;
  const auto staging = dataDir / stagingFolderName;
  if (isFolder(staging)) {
    // A committed import stands: its staging folder is trash whatever it holds.
    const bool committed = files::entryExists(staging / committedFile);
    Result<void> undone;
    if (!committed) undone = undoInterruptedSwap(dataDir, staging);
    // What was put back goes on disk before the staging folder leaves its name.
    Result<void> saved;
    if (!committed && undone) {
      for (const auto& folder : {dataDir, staging / asideFolder, staging / freshFolder}) {
        if (saved && files::entryExists(folder)) saved = files::syncItem(folder, folder == dataDir);
      }
    }
    if (!saved) {
      // It keeps its name and journal, so that the next try reads them again.
      leftovers.problem = Error{
          "An earlier import was cut short. What it had replaced is back in place, but the "
          "data folder could not be saved to disk: " +
          saved.error().description + ". Vessaro tries again at its next start."};
    } else if (auto setAsideAs = setAside(dataDir, staging, undone ? trashPrefix : keptPrefix);
               !setAsideAs) {
      leftovers.problem =
          Error{std::string("An earlier import was cut short") +
                (committed ? " after it was complete"
                           : (undone ? "; what it had replaced is back in place" : "")) +
                ", but its folder " + staging.string() + " could not be set aside: " +
                setAsideAs.error().description + ". Vessaro tries again at its next start."};
    } else if (!undone) {
      leftovers.problem =
          Error{"An earlier import was cut short, and not all it had replaced could be put back. " +
                undone.error().description + " The import's folder, with all it holds, is now " +
                setAsideAs.value().string() + "; move back what you need, then delete it."};
    }
  }
  if (auto listing = files::contentsOfDirectory(dataDir)) {
    for (const auto& name : listing.value()) {
      const auto p = dataDir / name;
      if (!isFolder(p)) continue;
      if (isNumbered(name, trashPrefix)) leftovers.trash.push_back(p);
      if (isNumbered(name, keptPrefix)) leftovers.kept.push_back(p);
    }
  }
  // A backup that was never finished lies in a folder that says so; the data it copied is
  // still in the data folder. A backup under any other name is the person's.
  if (auto listing = files::contentsOfDirectory(appSupport)) {
    for (const auto& name : listing.value()) {
      if (isUnfinishedBackup(appSupport / name)) leftovers.trash.push_back(appSupport / name);
    }
  }
  return leftovers;
}

Result<void> removeImportLeftovers(const ImportLeftovers& leftovers,
                                   const std::atomic<bool>& stop) {
  std::optional<Error> first;
  const auto stopped = [&stop] { return stop.load(); };
  for (const auto& p : leftovers.trash) {
    if (stop.load()) break;
    auto removed = removeLeftover(p, stopped);
    if (!removed && !first) first = removed.error();
  }
  if (first) return *first;
  return {};
}

}  // namespace vessaro
