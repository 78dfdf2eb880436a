#include "import/import_transaction.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "import_fixture.h"

namespace vessaro::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using Outcome = ImportResult::Outcome;
using Step = ImportProgress::Step;

// The transaction on its own, on real folders: a stop request at each step, and what an
// import cut short leaves for the next run.
class ImportTransaction : public ::testing::Test {
 protected:
  ImportTransaction() {
    writeFile(dataDir / "show.sqlite", "current db");
    writeFile(dataDir / "events" / "e1.json", "current events");
    writeFile(dataDir / "only-here", "kept");
    writeFile(source / "show.sqlite", "earlier db");
    writeFile(source / "events" / "e1.json", "earlier events");
    writeFile(source / "events" / "e2.json", "earlier events 2");
    writeFile(source / "files" / "deck.pptx", std::string(1 << 16, 'd'));
  }

  ImportResult run(const std::function<void(const ImportProgress&)>& onProgress = {}) {
    return runImport({source, dataDir, support.path(), "2024-03-05T14-07-09Z"}, stop,
                     [&](const ImportProgress& p) {
                       seen.push_back(p);
                       if (onProgress) onProgress(p);
                     });
  }

  std::vector<std::string> supportNames() const { return names(support.path()); }

  TempDir support;
  fs::path dataDir = support.path() / "Vessaro";
  TempDir earlier;
  fs::path source = earlier.path();
  std::atomic<bool> stop{false};
  std::vector<ImportProgress> seen;
};

TEST_F(ImportTransaction, ProgressCountsUpToTheTotalsOfBackupAndCopy) {
  const auto result = run();

  ASSERT_EQ(result.outcome, Outcome::complete) << result.description;
  ASSERT_FALSE(seen.empty());
  const auto& last = seen.back();
  EXPECT_EQ(last.step, Step::swap);
  EXPECT_EQ(last.bytesDone, last.bytesTotal);
  EXPECT_EQ(last.entriesDone, last.entriesTotal);
  // The backup's bytes and the source's: 10 + 14 + 4 of the data, 10 + 14 + 16 + 64 KiB.
  EXPECT_EQ(last.bytesTotal, 28u + 40u + (1u << 16));
  EXPECT_EQ(readFile(dataDir / "events" / "e2.json"), "earlier events 2");
  EXPECT_EQ(readFile(dataDir / "only-here"), "kept");
}

// A stop during the backup leaves no backup at all; one during the copy keeps the finished
// backup (it is the person's, and it used to be removed in place, where a kill left it
// partial under its final name); once the swap began the import runs to its end.
TEST_F(ImportTransaction, AStopBeforeTheSwapChangesNothingAndOneDuringItIsNotObeyed) {
  const struct {
    const char* what;
    Step at;
    Outcome outcome;
    bool backupKept;
  } cases[] = {{"during the backup", Step::backup, Outcome::cancelled, false},
               {"during the copy", Step::copy, Outcome::cancelled, true},
               {"once the swap began", Step::swap, Outcome::complete, true}};
  const auto backup = support.path() / "Vessaro backup 2024-03-05T14-07-09Z";
  const auto dataBefore = snapshot(dataDir);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (fs::exists(backup)) fs::remove_all(backup);
    stop = false;

    const auto result = run([&](const ImportProgress& p) {
      if (p.step == c.at && p.bytesDone > 0) stop = true;
      if (c.at == Step::swap && p.step == Step::swap) stop = true;
    });

    EXPECT_EQ(result.outcome, c.outcome) << result.description;
    if (c.outcome == Outcome::cancelled) {
      EXPECT_EQ(snapshot(dataDir), dataBefore);
    } else {
      EXPECT_EQ(readFile(dataDir / "events" / "e2.json"), "earlier events 2");
    }
    if (c.backupKept) {
      EXPECT_THAT(supportNames(), ElementsAre("Vessaro", backup.filename().string()));
      EXPECT_EQ(snapshot(backup), dataBefore);
      EXPECT_EQ(result.backup, backup);
    } else {
      EXPECT_THAT(supportNames(), ElementsAre("Vessaro")) << "no backup, no partial one";
      EXPECT_TRUE(result.backup.empty());
    }
    EXPECT_FALSE(fs::exists(dataDir / stagingFolderName));
  }
}

// What an import cut short leaves in its staging folder, laid out by hand, for each point at
// which it could have stopped: the names of the swap are events, files, show.sqlite.
struct CutShort {
  const char* what;
  int swapped;                  // how many names were swapped in before the stop
  bool journal;                 // the names were on disk
  bool committed;               // the commit mark was on disk
  bool oldHalfGone;             // part of old/ had been removed (and the journal with it)
  const char* expect;           // "before", "after" (the import stands) or "kept" (nothing moved)
  bool copiesHalfGone = false;  // the swap was undone and part of new/ removed
};

class ImportRecovery : public ImportTransaction {
 protected:
  ImportRecovery() { fs::copy(dataDir, saved.path() / "before", fs::copy_options::recursive); }

  void layOut(const CutShort& c) {
    const auto staging = dataDir / stagingFolderName;
    fs::create_directories(staging / "old");
    fs::copy(source, staging / "new", fs::copy_options::recursive);
    const char* order[] = {"events", "files", "show.sqlite"};
    for (int i = 0; i < c.swapped; ++i) {
      if (fs::exists(dataDir / order[i]))
        fs::rename(dataDir / order[i], staging / "old" / order[i]);
      fs::rename(staging / "new" / order[i], dataDir / order[i]);
    }
    // "files" is a name the data folder does not have: the import adds it.
    if (c.journal) writeFile(staging / "names", std::string("Revents\0Afiles\0Rshow.sqlite\0", 28));
    if (c.committed) writeFile(staging / "committed", "");
    if (c.oldHalfGone) fs::remove(staging / "old" / "events" / "e1.json");
    // The import undid its own swap, and the removal of its copies was cut short.
    if (c.copiesHalfGone) {
      for (int i = c.swapped - 1; i >= 0; --i) {
        fs::rename(dataDir / order[i], staging / "new" / order[i]);
        if (fs::exists(staging / "old" / order[i]))
          fs::rename(staging / "old" / order[i], dataDir / order[i]);
      }
      fs::remove_all(staging / "new" / "events");
      fs::remove_all(staging / "new" / "files");
    }
  }

  // The data folder without the import's own leftovers.
  std::map<std::string, std::string> data() {
    auto tree = snapshot(dataDir);
    std::erase_if(tree,
                  [](const auto& entry) { return entry.first.starts_with(".vessaro-import"); });
    return tree;
  }

  bool isNewData() {
    return readFile(dataDir / "show.sqlite") == "earlier db" &&
           readFile(dataDir / "events" / "e2.json") == "earlier events 2" &&
           fs::exists(dataDir / "files" / "deck.pptx") && readFile(dataDir / "only-here") == "kept";
  }

  TempDir saved;
};

// Only the journal and the commit mark decide: before the mark, every entry the journal names
// and whose original lies in old/ goes back; after it, nothing is undone, whatever the clean-up
// had removed. Entries that cannot be put back are kept under a name nothing removes.
TEST_F(ImportRecovery, AnImportCutShortIsUndoneBeforeItsCommitAndStandsAfterIt) {
  const CutShort cases[] = {
      {"copies staged, no journal yet", 0, false, false, false, "before"},
      {"journal on disk, nothing swapped", 0, true, false, false, "before"},
      {"one entry swapped", 1, true, false, false, "before"},
      {"two entries swapped", 2, true, false, false, "before"},
      {"every entry swapped, no commit mark", 3, true, false, false, "before"},
      {"committed", 3, true, true, false, "after"},
      {"committed, clean-up had removed the journal and part of old/", 3, false, true, true,
       "after"},
      {"not committed, no journal, but old/ holds entries", 3, false, false, true, "kept"},
      {"swap undone by the import, removal of the copies cut short", 3, true, false, false,
       "before", true},
  };
  const auto before = data();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(fs::exists(dataDir / stagingFolderName));
    layOut(c);
    const auto laidOut = data();

    const auto leftovers = settleImportLeftovers(dataDir, support.path());

    EXPECT_FALSE(fs::exists(dataDir / stagingFolderName));
    const std::string expect = c.expect;
    if (expect == "before") {
      EXPECT_EQ(data(), before);
    }
    if (expect == "after") {
      EXPECT_TRUE(isNewData());
    }
    if (expect == "kept") {
      EXPECT_EQ(data(), laidOut) << "nothing moved";
      ASSERT_EQ(leftovers.kept.size(), 1u);
      EXPECT_TRUE(fs::exists(leftovers.kept[0] / "old" / "events"));
      ASSERT_TRUE(leftovers.problem.has_value());
      EXPECT_THAT(leftovers.problem->description, ::testing::HasSubstr(leftovers.kept[0].string()));
      fs::remove_all(leftovers.kept[0]);  // the person looked after it
    } else {
      EXPECT_FALSE(leftovers.problem.has_value()) << leftovers.problem->description;
      EXPECT_THAT(leftovers.kept, IsEmpty());
    }
    ASSERT_EQ(leftovers.trash.size(), expect == "kept" ? 0u : 1u);
    const std::atomic<bool> keepGoing{false};
    EXPECT_TRUE(removeImportLeftovers(leftovers, keepGoing));
    EXPECT_THAT(names(dataDir), Not(Contains(StartsWith(".vessaro-import"))));

    // Back to the data before the next case.
    if (expect != "before") {
      for (const auto& name : names(dataDir)) fs::remove_all(dataDir / name);
      fs::copy(saved.path() / "before", dataDir, fs::copy_options::recursive);
    }
    ASSERT_EQ(data(), before);
  }
}

// Settling twice, as a second launch or a launch after an import would, finds nothing new to
// do. What it lists is only what carries the program's mark: a person's folder stays whatever
// its name, a finished backup hidden the usual way (".Vessaro backup <stamp>") included.
TEST_F(ImportRecovery, OnlyMarkedUnfinishedBackupsAreTrashAndSettlingAgainChangesNothing) {
  const auto before = data();
  layOut({"two entries swapped", 2, true, false, false, "before", false});
  const auto in = [&](const std::string& name) { return support.path() / name; };
  const auto marked = in(".vessaro-unfinished-backup-2024-03-05T14-00-00Z");
  writeFile(marked / unfinishedBackupMark, "");
  writeFile(marked / "data" / "show.sqlite", "half");
  fs::create_directories(in(".vessaro-unfinished-backup-2024-03-05T13-00-00Z"));  // emptied
  // The person's own, each alike in some way.
  writeFile(in(".Vessaro backup 2024-01-09T10-15-00Z") / "show.sqlite", "hidden, whole");
  writeFile(in("Vessaro backup 2024-03-04T14-00-00Z") / "show.sqlite", "whole");
  writeFile(in(".vessaro-unfinished-backup-notes") / "notes", "no mark");
  writeFile(in(".vessaro-unfinished-backup-odd") / unfinishedBackupMark / "notes", "a folder");
  fs::create_directory_symlink(marked, in(".vessaro-unfinished-backup-link"));
  const std::vector<std::string> persons = {".Vessaro backup 2024-01-09T10-15-00Z",
                                            ".vessaro-unfinished-backup-link",
                                            ".vessaro-unfinished-backup-notes",
                                            ".vessaro-unfinished-backup-odd",
                                            "Vessaro",
                                            "Vessaro backup 2024-03-04T14-00-00Z"};
  const auto personsBefore = snapshot(support.path());

  const auto first = settleImportLeftovers(dataDir, support.path());
  const auto second = settleImportLeftovers(dataDir, support.path());

  EXPECT_EQ(first.trash, second.trash);
  EXPECT_THAT(first.trash,
              UnorderedElementsAre(dataDir / ".vessaro-import-trash-1", marked,
                                   in(".vessaro-unfinished-backup-2024-03-05T13-00-00Z")));
  const std::atomic<bool> keepGoing{false};
  EXPECT_TRUE(removeImportLeftovers(first, keepGoing));
  EXPECT_EQ(supportNames(), persons);
  // Each of the person's folders as it was, to the byte.
  const auto after = snapshot(support.path());
  for (const auto& [entry, what] : personsBefore) {
    if (entry.starts_with("Vessaro/") || entry.starts_with(".vessaro-unfinished-backup-2024"))
      continue;
    EXPECT_EQ(after.count(entry) ? after.at(entry) : "missing", what) << entry;
  }
  EXPECT_EQ(data(), before);
}

}  // namespace
}  // namespace vessaro::testing
