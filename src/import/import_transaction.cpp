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
constexpr std::array<std::string_view, 4> importSkipNames = {"launcher.lock", "launcher.log",
                                                             "backups", "app.log"};

// In the staging folder: the copies, the entries they replace, the names being swapped (for
// undoing a swap that was cut short) and the mark that the swap is complete.
constexpr const char* freshFolder = "new";
constexpr const char* asideFolder = "old";
constexpr const char* journalFile = "names";
constexpr const char* committedFile = "committed";

constexpr const char* backupPrefix = "Vessaro backup ";
constexpr const char* partialBackupPrefix = ".Vessaro backup ";
constexpr const char* cancelledText = "The import was cancelled. Nothing was changed.";

ImportResult failed(std::string description) {
  return ImportResult{Outcome::failed, std::move(description)};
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
    if (auto problem = sourceOverlapProblem(plan_.source, plan_.dataDir)) return failed(*problem);
    if (auto failure = clearImportLeftovers(plan_.dataDir, plan_.appSupport)) {
      return failed("An earlier import was cut short, and what it left could not be cleared. " +
                    failure->description);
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
      auto measured = surveyFolder(plan_.dataDir);
      if (!measured) return failed(measured.error().description);
      dataSize = measured.value();
    }
    state_.bytesTotal = sourceSize.value().bytes + dataSize.bytes;
    state_.entriesTotal = sourceSize.value().entries + dataSize.entries;
    progress_(state_);

    if (backUp) {
      if (auto result = backup(); result.outcome != Outcome::complete) return result;
    }
    if (auto result = stage(); result.outcome != Outcome::complete) {
      if (result.outcome == Outcome::cancelled) dropBackup();
      return result;
    }
    return swap();
  }

 private:
  bool stopAsked() const { return stop_.load(); }

  files::CopyOptions copyOptions(bool followTopLink) {
    return files::CopyOptions{followTopLink, [this](std::uint64_t bytes, std::size_t entries) {
                                state_.bytesDone += bytes;
                                state_.entriesDone += entries;
                                progress_(state_);
                                return !stopAsked();
                              }};
  }

  // The backup is made under a name no finished backup has, and gets its real name only
  // once it is whole: a backup under that name is always complete.
  ImportResult backup() {
    state_.step = Step::backup;
    backup_ = plan_.appSupport / (backupPrefix + plan_.stamp);
    const auto partial = plan_.appSupport / (partialBackupPrefix + plan_.stamp);
    const std::string what = "Cannot copy " + plan_.dataDir.string() + " to " + backup_.string();
    // Two imports within one second: the second one fails here, before anything changed.
    if (files::entryExists(backup_)) {
      backup_.clear();
      return failed(what + ": " + std::make_error_code(std::errc::file_exists).message());
    }
    // The data folder may be a link to another disk: the backup holds the data, not the link.
    if (auto failure = files::copyItem(plan_.dataDir, partial, copyOptions(true))) {
      (void)files::removeItem(partial);
      backup_.clear();
      if (stopAsked()) return ImportResult{Outcome::cancelled, cancelledText};
      return failed(failure->description);
    }
    if (auto failure = files::moveItem(partial, backup_)) {
      (void)files::removeItem(partial);
      backup_.clear();
      return failed(failure->description);
    }
    return {};
  }

  // A stopped import leaves nothing behind, not even its (complete) backup.
  void dropBackup() {
    if (!backup_.empty()) (void)files::removeItem(backup_);
  }

  ImportResult stage() {
    state_.step = Step::copy;
    for (const auto& folder : {staging_, fresh_, aside_}) {
      if (auto failure = files::createDirectory(folder, false, 0700)) {
        return dropStaging(failed(failure->description));
      }
    }
    for (const auto& name : names_) {
      if (auto failure = files::copyItem(plan_.source / name, fresh_ / name, copyOptions(false))) {
        if (stopAsked()) return dropStaging({Outcome::cancelled, cancelledText});
        return dropStaging(failed(failure->description));
      }
      freshModes_.push_back(makeMovable(fresh_ / name));
    }
    if (stopAsked()) return dropStaging({Outcome::cancelled, cancelledText});
    // The names go on disk before the first rename, so that a swap cut short can be undone.
    std::string journal;
    for (const auto& name : names_) journal += name + '\0';
    if (auto failure = files::createFile(staging_ / journalFile, journal, 0600)) {
      return dropStaging(failed(failure->description));
    }
    return {};
  }

  ImportResult dropStaging(ImportResult result) {
    (void)files::removeItem(staging_);
    return result;
  }

  ImportResult swap() {
    state_.step = Step::swap;
    progress_(state_);
    std::vector<Swapped> done;
    for (std::size_t i = 0; i < names_.size(); ++i) {
      Swapped entry{names_[i], false, std::nullopt};
      if (auto failure = swapIn(entry)) {
        if (!undo(done)) {
          return failed(failure->description +
                        ". Some replaced entries could not be put back; "
                        "they are kept in " +
                        aside_.string() + ".");
        }
        return dropStaging(failed(failure->description));
      }
      done.push_back(std::move(entry));
    }
    // From here on the import stands, even if what follows is cut short.
    (void)files::createFile(staging_ / committedFile, "", 0600);
    for (std::size_t i = 0; i < names_.size(); ++i) {
      giveBackMode(plan_.dataDir / names_[i], freshModes_[i]);
    }
    // A replaced entry that cannot be removed now is removed by the next import.
    (void)files::removeItem(staging_);
    return {};
  }

  platform::Failure swapIn(Swapped& entry) {
    const auto target = plan_.dataDir / entry.name;
    entry.hadOld = files::entryExists(target);  // a link that points nowhere counts too
    if (entry.hadOld) {
      entry.oldMode = makeMovable(target);
      if (auto failure = files::moveItem(target, aside_ / entry.name)) {
        giveBackMode(target, entry.oldMode);
        return failure;
      }
    }
    if (auto failure = files::moveItem(fresh_ / entry.name, target)) {
      if (entry.hadOld && !files::moveItem(aside_ / entry.name, target)) {
        giveBackMode(target, entry.oldMode);
      }
      return failure;
    }
    return std::nullopt;
  }

  // Puts back what the swap replaced, last first. False when something could not be.
  bool undo(const std::vector<Swapped>& done) {
    bool whole = true;
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      const auto target = plan_.dataDir / it->name;
      if (files::moveItem(target, fresh_ / it->name)) {
        whole = false;
        continue;
      }
      if (!it->hadOld) continue;
      if (files::moveItem(aside_ / it->name, target)) {
        whole = false;
        continue;
      }
      giveBackMode(target, it->oldMode);
    }
    return whole;
  }

  const ImportPlan& plan_;
  const std::atomic<bool>& stop_;
  const std::function<void(const ImportProgress&)>& progress_;
  const fs::path staging_, fresh_, aside_;
  std::vector<std::string> names_;
  std::vector<std::optional<fs::perms>> freshModes_;
  fs::path backup_;  // the finished backup of this import, if any
  ImportProgress state_;
};

std::vector<std::string> journalNames(const fs::path& staging) {
  std::vector<std::string> names;
  const auto journal = staging / journalFile;
  std::error_code error;
  if (fs::symlink_status(journal, error).type() != fs::file_type::regular) return names;
  std::ifstream in(journal, std::ios::binary);
  for (std::string name; std::getline(in, name, '\0');) {
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

bool isStagingFolder(const fs::path& staging) {
  std::error_code error;
  return fs::symlink_status(staging, error).type() == fs::file_type::directory;
}

}  // namespace

bool isImportSkipped(const std::string& name) {
  return name == stagingFolderName ||
         std::find(importSkipNames.begin(), importSkipNames.end(), name) != importSkipNames.end();
}

ImportResult runImport(const ImportPlan& plan, const std::atomic<bool>& stop,
                       const std::function<void(const ImportProgress&)>& progress) {
  return Transaction(plan, stop, progress).run();
}

platform::Failure restoreInterruptedImport(const fs::path& dataDir) {
  const auto staging = dataDir / stagingFolderName;
  if (!isStagingFolder(staging) || files::entryExists(staging / committedFile)) {
    return std::nullopt;
  }
  const auto fresh = staging / freshFolder;
  const auto aside = staging / asideFolder;
  for (const auto& name : journalNames(staging)) {
    const auto target = dataDir / name;
    // Swapped in already: its copy goes back to the staging folder, the original returns.
    if (!files::entryExists(fresh / name) && files::entryExists(target)) {
      if (auto failure = files::moveItem(target, fresh / name)) return failure;
    }
    if (files::entryExists(aside / name)) {
      if (auto failure = files::moveItem(aside / name, target)) return failure;
    }
  }
  return std::nullopt;
}

platform::Failure clearImportLeftovers(const fs::path& dataDir, const fs::path& appSupport) {
  // A backup under its temporary name was never finished; the data it copied is still in
  // the data folder.
  if (auto listing = files::contentsOfDirectory(appSupport)) {
    for (const auto& name : listing.value()) {
      if (!name.starts_with(partialBackupPrefix) || !isStagingFolder(appSupport / name)) continue;
      if (auto failure = files::removeItem(appSupport / name)) return failure;
    }
  }
  if (auto failure = restoreInterruptedImport(dataDir)) return failure;
  const auto staging = dataDir / stagingFolderName;
  if (!isStagingFolder(staging)) return std::nullopt;
  // Left now: copies of the source, and entries a finished import replaced.
  const auto aside = staging / asideFolder;
  if (!files::entryExists(staging / committedFile) && isStagingFolder(aside)) {
    auto kept = files::contentsOfDirectory(aside);
    if (!kept || !kept.value().empty()) {
      return platform::Error{"The folder " + aside.string() +
                             " holds entries of the data folder that could not be put back."};
    }
  }
  return files::removeItem(staging);
}

}  // namespace vessaro
