/*
 * Runs whole imports between folders on disk, with a fake desktop standing in for alerts and the
 * clock, and compares the folders before and after. A test fills `source` and `dataDir()`, calls
 * `performImport()`, which pumps the main queue until the import is over, and then checks the one
 * alert and the service start with `expectOutcome()`. The tests about interrupted imports call
 * `cleanUpImportLeftovers()` first, as a launch would. Tests that call `expectOutcome()` after
 * more than one import have to clear `desktop.alerts` in between, because it accepts exactly one
 * alert.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "import/import_transaction.h"
#include "import_fixture.h"

namespace vessaro::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The informative text of a complete import, compared word for word, so a change of wording in the
// program has to be made here too.
constexpr const char* completeText =
    "Your earlier events and files are in Vessaro. Starting the show services now.";
// The backup folder's name at the fake clock's starting time. The stamp ends at whole seconds,
// which is what the two tests with repeated imports depend on.
constexpr const char* stampOfFakeClock = "Vessaro backup 2024-03-05T14-07-09Z";

// Adds to the shared fixture a source folder, a way to run one import to its end, and a record of
// when the services were asked to start relative to the alert.
class ImportProcedure : public ImportPart {
 protected:
  // The base part and the members below are built before this body runs, so `source` already has
  // its path here. Creating the folder lets a test that writes nothing into it still import from a
  // readable, empty source.
  ImportProcedure() {
    fs::create_directories(source);
    // The services must start only once the result alert has been dismissed.
    desktop.duringAlert = [this](const platform::Alert&) {
      // The flag latches: once a start has been seen while an alert was up, later alerts cannot
      // clear it, and each later `expectOutcome()` in that test fails as well.
      servicesStartedDuringAlert = servicesStartedDuringAlert || serviceStartRequested();
    };
  }

  // Compares with the count taken when the latest import began, so in a test with two imports the
  // first one's start does not pass for the second's.
  bool serviceStartRequested() const { return serviceStarts > startsBefore; }

  // Starts the import and runs the main queue until its result has been taken.
  void performImport() {
    // Has to come before the import begins; taken later, the baseline could already include the
    // start that the test is looking for.
    startsBefore = serviceStarts;
    // Goes straight to the import of a given folder, so no open panel or confirmation adds an
    // alert to the ones counted later.
    run->performImport(source);
    // A failed ASSERT returns from this helper alone; the calling test carries on and reports its
    // own failures too.
    ASSERT_TRUE(desktop.runUntil([&] { return !importRunning(); }));
  }

  // One result alert, brought to the front, and the services started after it.
  void expectOutcome(const std::string& message, const std::string& informative = {}) {
    // An ASSERT rather than an EXPECT, since the lines below index the first alert. An alert left
    // from an earlier import makes the count 2 and stops here.
    ASSERT_EQ(desktop.alerts.size(), 1u);
    EXPECT_EQ(desktop.alerts[0].alert.messageText, message);
    // An empty `informative` means the text is not compared. Failure tests use this and then check
    // just the part of the reason they care about.
    if (!informative.empty()) {
      EXPECT_EQ(desktop.alerts[0].alert.informativeText, informative);
    }
    EXPECT_THAT(desktop.alerts[0].alert.buttons, IsEmpty());
    EXPECT_TRUE(desktop.alerts[0].broughtToFront);
    EXPECT_FALSE(servicesStartedDuringAlert);
    EXPECT_TRUE(serviceStartRequested());
  }

  // The leading dot makes the source itself a hidden folder, so these tests also show that such a
  // folder can be imported. Tests may point this elsewhere before they call `performImport()`.
  fs::path source = root() / "earlier" / ".runtime";
  bool servicesStartedDuringAlert = false;
  // The value of `serviceStarts` when the latest import began.
  int startsBefore = 0;
};

TEST_F(ImportProcedure, WithoutShowDataInTheDataDirectoryNoBackupIsTaken) {
  // The data directory is not empty, yet events.json alone does not call for a backup; the test
  // below has show.sqlite there and gets one.
  writeFile(dataDir() / "events.json", "current");
  writeFile(source / "show.sqlite", "earlier db");

  performImport();

  expectOutcome("Import complete", completeText);
  EXPECT_THAT(backupFolders(), IsEmpty());
  EXPECT_EQ(readFile(dataDir() / "show.sqlite"), "earlier db");
}

TEST_F(ImportProcedure, ShowDataInTheDataDirectoryIsBackedUpWholeBeforeTheCopy) {
  writeFile(dataDir() / "show.sqlite", "current db");
  writeFile(dataDir() / "app.log", "log bytes");
  writeFile(dataDir() / "backups" / "old.zip", "zip");
  writeFile(dataDir() / "files" / "deck.pptx", "deck");
  writeFile(dataDir() / ".hidden", "h");
  // Taken after the last write to the data directory and before the import, so it is exactly what
  // the backup must hold. That includes app.log and backups/old.zip, which the copy from a source
  // would skip.
  const auto before = snapshot(dataDir());
  writeFile(source / "show.sqlite", "earlier db");

  performImport();

  expectOutcome("Import complete", completeText);
  ASSERT_THAT(backupFolders(), ElementsAre(stampOfFakeClock));
  // The backup equals the old state while the data directory already has the new database, so the
  // backup must have been made before the swap.
  EXPECT_EQ(snapshot(appSupport() / stampOfFakeClock), before);
  EXPECT_EQ(readFile(dataDir() / "show.sqlite"), "earlier db");
}

TEST_F(ImportProcedure, NothingToCopyStillCompletesAndStartsTheServices) {
  const struct {
    const char* what;
    std::vector<std::string> files;
  } cases[] = {
      {"an empty source", {}},
      {"only skipped names", {"launcher.lock", "launcher.log", "app.log", "backups/earlier.zip"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder for each case, so that files of one case cannot be found by the next. It
    // lives until the end of the loop body, after the import has finished.
    TempDir other;
    source = other.path();
    for (const auto& file : c.files) writeFile(source / file, "earlier");
    writeFile(dataDir() / "events.json", "current");
    const auto before = snapshot(dataDir());

    performImport();

    expectOutcome("Import complete", completeText);
    EXPECT_EQ(snapshot(dataDir()), before);
    // Without this the second case would find two alerts and stop at the count in
    // `expectOutcome()`.
    desktop.alerts.clear();
  }
}

TEST_F(ImportProcedure, SkippedNamesAreNeverCopiedAndTheDataDirectorysOwnStay) {
  // The log's older generations and the show services' port are the current install's too.
  for (const char* name : {"launcher.lock", "launcher.log", "app.log", "app.log.1", "app.log.2",
                           "app.log.3", "app.log.4", "app.log.5", "show-control.port"}) {
    // Both sides get the same names with different contents, so a wrongly copied file shows as a
    // changed one, not just as an extra one.
    writeFile(source / name, "earlier");
    writeFile(dataDir() / name, "current");
  }
  writeFile(source / "backups" / "earlier.zip", "earlier");
  writeFile(dataDir() / "backups" / "current.zip", "current");
  // Near misses are ordinary names.
  writeFile(source / "App.log", "copied");
  // The skipped log generations end at app.log.5, so number 6 is copied like any other file.
  writeFile(source / "app.log.6", "copied");
  writeFile(source / "show-control.port.old", "copied");
  const auto before = snapshot(dataDir());

  performImport();

  expectOutcome("Import complete", completeText);
  auto after = snapshot(dataDir());
  auto copied = snapshot(source);
  for (const char* name : {"App.log", "app.log.6", "show-control.port.old"}) {
    // `extract` takes the copied entry out of `after`. Once the three near misses are gone, what
    // remains must equal `before`: the nine skipped files with their current contents, and backups
    // holding current.zip without earlier.zip.
    EXPECT_EQ(after.extract(name).mapped(), copied[name]) << name;
  }
  EXPECT_EQ(after, before);
}

TEST_F(ImportProcedure, EntriesAreReplacedWholeAndOthersSurvive) {
  // A folder replaced by a file, a file by a folder, a folder by a folder (nothing of the
  // old one left), and entries that only the data directory has.
  writeFile(dataDir() / "presenters" / "old.json", "old");
  // Each top-level entry is replaced as a unit and never merged, whatever kind it was before.
  writeFile(source / "presenters", "now a file");
  writeFile(dataDir() / "link.json", "old link");
  writeFile(source / "link.json" / "inner", "now a folder");
  writeFile(dataDir() / "files" / "a.pptx", "old a");
  writeFile(dataDir() / "files" / "b.pptx", "old b");
  writeFile(source / "files" / "a.pptx", "new a");
  writeFile(dataDir() / "accessibility-granted", "yes");
  writeFile(dataDir() / "only-here" / "x", "x");
  writeFile(source / ".runtime-secret", "hidden");
  writeFile(source / ".config" / "y", "hidden folder");
  const auto sourceBefore = snapshot(source);

  performImport();

  expectOutcome("Import complete", completeText);
  EXPECT_EQ(readFile(dataDir() / "presenters"), "now a file");
  EXPECT_EQ(readFile(dataDir() / "link.json" / "inner"), "now a folder");
  // b.pptx existed only in the old folder. Its absence shows that `files` was swapped whole and
  // not filled up file by file.
  EXPECT_THAT(names(dataDir() / "files"), ElementsAre("a.pptx"));
  EXPECT_EQ(readFile(dataDir() / "files" / "a.pptx"), "new a");
  EXPECT_EQ(readFile(dataDir() / "accessibility-granted"), "yes");
  EXPECT_EQ(readFile(dataDir() / "only-here" / "x"), "x");
  EXPECT_EQ(readFile(dataDir() / ".runtime-secret"), "hidden");
  EXPECT_EQ(readFile(dataDir() / ".config" / "y"), "hidden folder");
  // The full list also shows that no staging folder or set-aside entry is left once the import is
  // complete.
  EXPECT_THAT(names(dataDir()), ElementsAre(".config", ".runtime-secret", "accessibility-granted",
                                            "files", "link.json", "only-here", "presenters"));
  // The import only reads its source, so the earlier install stays usable as it was.
  EXPECT_EQ(snapshot(source), sourceBefore);
}

TEST_F(ImportProcedure, SymbolicLinksAreCopiedAsLinks) {
  // The target does not exist, so a copy that followed the link would have nothing to read.
  fs::create_directory_symlink("/nonexistent/elsewhere", source / "dangling");
  writeFile(source / "real", "r");
  fs::create_symlink("real", source / "alias");

  performImport();

  expectOutcome("Import complete", completeText);
  EXPECT_EQ(fs::read_symlink(dataDir() / "dangling"), "/nonexistent/elsewhere");
  // The relative target is kept as written, so the copied link now leads to the copied `real`
  // beside it.
  EXPECT_EQ(fs::read_symlink(dataDir() / "alias"), "real");
}

TEST_F(ImportProcedure, ASecondImportInTheSameSecondFailsAtTheBackupAndCopiesNothing) {
  writeFile(dataDir() / "show.sqlite", "current db");
  writeFile(source / "show.sqlite", "earlier db");
  performImport();
  ASSERT_EQ(alertMessages(), std::vector<std::string>{"Import complete"});
  // Kept to show that the failing import neither replaces nor adds to the backup that already has
  // its name.
  const auto firstBackup = snapshot(appSupport() / stampOfFakeClock);

  desktop.alerts.clear();
  desktop.advance(std::chrono::milliseconds(999));  // 14:07:09.999, the same second
  // The source changes between the imports; otherwise a second copy would leave the same contents
  // and go unnoticed.
  writeFile(source / "show.sqlite", "newer db");
  writeFile(source / "events.json", "new events");
  const auto before = snapshot(dataDir());
  performImport();

  expectOutcome("Import failed");
  EXPECT_THAT(desktop.alerts[0].alert.informativeText, Not(IsEmpty()));
  EXPECT_EQ(snapshot(dataDir()), before);
  EXPECT_THAT(backupFolders(), ElementsAre(stampOfFakeClock));
  EXPECT_EQ(snapshot(appSupport() / stampOfFakeClock), firstBackup);
}

TEST_F(ImportProcedure, ImportsInDifferentSecondsEachKeepABackup) {
  writeFile(dataDir() / "show.sqlite", "current db");
  writeFile(source / "show.sqlite", "earlier db");
  performImport();
  // One full second moves the stamp from 14-07-09Z to 14-07-10Z, so the second backup gets a name
  // of its own.
  desktop.advance(std::chrono::milliseconds(1000));
  performImport();

  EXPECT_EQ(alertMessages(), (std::vector<std::string>{"Import complete", "Import complete"}));
  EXPECT_THAT(backupFolders(),
              ElementsAre(stampOfFakeClock, "Vessaro backup 2024-03-05T14-07-10Z"));
  // The second backup holds what the first import had brought in, not the database the test began
  // with.
  EXPECT_EQ(readFile(appSupport() / "Vessaro backup 2024-03-05T14-07-10Z" / "show.sqlite"),
            "earlier db");
}

// The source is looked at whole before anything is touched, so a source that cannot be read
// takes no backup either.
TEST_F(ImportProcedure, AnUnreadableSourceFailsWithItsDescriptionBeforeAnyBackup) {
  writeFile(dataDir() / "show.sqlite", "current db");
  const auto before = snapshot(dataDir());
  // The parent folder was made by the fixture, but `gone` was not, so reading the source fails at
  // its top.
  source = root() / "earlier" / "gone";

  performImport();

  expectOutcome("Import failed");
  EXPECT_THAT(desktop.alerts[0].alert.informativeText, HasSubstr("gone"));
  EXPECT_EQ(snapshot(dataDir()), before);
  EXPECT_THAT(backupFolders(), IsEmpty());
}

// What an import cut short left (a half-made backup in its marked folder, the staged copies
// of an import that never committed) goes at the next launch, without waiting for an import;
// what the person made that only looks alike stays: a finished backup hidden the usual way
// used to be removed by the shape of its name.
TEST_F(ImportProcedure, LeftoversOfAnImportCutShortGoAtTheNextLaunch) {
  writeFile(dataDir() / "show.sqlite", "current db");
  // Only `new`, the staged copies, is present. Nothing of the current data was moved aside, so the
  // whole staging folder may go.
  writeFile(dataDir() / stagingFolderName / "new" / "show.sqlite", "half a copy");
  const auto unfinished =
      appSupport() / (std::string(unfinishedBackupPrefix) + "2024-03-05T14-00-00Z");
  // The mark inside the folder is what tells it from the hidden backup below, which has none and
  // must stay.
  writeFile(unfinished / unfinishedBackupMark, "");
  writeFile(unfinished / "data" / "show.sqlite", "half");
  writeFile(appSupport() / ".Vessaro backup 2026-01-09T10-15-00Z" / "show.sqlite", "hidden");
  writeFile(appSupport() / ".Vessaro backup notes", "a file of the person's");
  writeFile(appSupport() / ".Vessaro backup 2024-03-05 mine" / "notes", "the person's");
  // Close to the trash folders' names, but `old` is not a number; the next entry has a number but
  // is a file.
  writeFile(dataDir() / ".vessaro-import-trash-old" / "notes", "the person's");
  writeFile(dataDir() / ".vessaro-import-trash-7", "a file, not a folder the program made");
  const auto before = snapshot(dataDir());

  run->cleanUpImportLeftovers();

  // Removal goes on after the call returns, so the test waits for the final listing instead of
  // checking at once. On a timeout the names still present are printed.
  EXPECT_TRUE(desktop.runUntil([&] {
    return !fs::exists(unfinished) &&
           names(dataDir()) == std::vector<std::string>{".vessaro-import-trash-7",
                                                        ".vessaro-import-trash-old", "show.sqlite"};
  })) << ::testing::PrintToString(names(dataDir()));
  EXPECT_EQ(readFile(dataDir() / "show.sqlite"), "current db");
  EXPECT_EQ(readFile(appSupport() / ".Vessaro backup 2026-01-09T10-15-00Z" / "show.sqlite"),
            "hidden");
  EXPECT_EQ(readFile(appSupport() / ".Vessaro backup notes"), "a file of the person's");
  EXPECT_EQ(readFile(appSupport() / ".Vessaro backup 2024-03-05 mine" / "notes"), "the person's");
  EXPECT_EQ(readFile(dataDir() / ".vessaro-import-trash-old" / "notes"), "the person's");
  EXPECT_EQ(before.at(".vessaro-import-trash-7"),
            snapshot(dataDir()).at(".vessaro-import-trash-7"));
  // Nothing to tell.
  EXPECT_TRUE(notices.empty());
  EXPECT_THAT(desktop.alerts, IsEmpty());
}

// Entries of the data folder that an import cut short had moved aside, without a journal
// that says where they belong, are neither moved nor removed: the launch sets them aside
// under a name nothing removes and says where they are.
TEST_F(ImportProcedure, EntriesALaunchCannotPutBackAreKeptAndTold) {
  writeFile(dataDir() / "show.sqlite", "current db");
  // Here the entries are under `old`, the place for current data moved aside. They may be the only
  // copy, so they must not be treated like the staged copies under `new`.
  writeFile(dataDir() / stagingFolderName / "old" / "events" / "e1.json", "current events");

  run->cleanUpImportLeftovers();

  // The whole staging folder is renamed, which is why `old` is still a level in the path below.
  const auto kept = dataDir() / ".vessaro-import-kept-1";
  EXPECT_EQ(readFile(kept / "old" / "events" / "e1.json"), "current events");
  EXPECT_THAT(names(dataDir()), ElementsAre(".vessaro-import-kept-1", "show.sqlite"));
  // Told at once, by the settling itself.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].summary, "Vessaro kept data from an interrupted import");
  EXPECT_THAT(notices[0].body, HasSubstr(kept.string()));

  // A later import goes ahead and leaves them alone.
  desktop.drainMainQueue();
  writeFile(source / "events" / "e1.json", "earlier events");
  performImport();
  expectOutcome("Import complete", completeText);
  EXPECT_EQ(readFile(kept / "old" / "events" / "e1.json"), "current events");
}

// The staging folder of an earlier install's own import is not show data.
TEST_F(ImportProcedure, ASourceEntryNamedLikeTheStagingFolderIsNotTaken) {
  // Copying this entry would put foreign files where an import keeps its own staged copies.
  writeFile(source / stagingFolderName / "new" / "kept", "earlier");
  writeFile(source / "events.json", "new events");

  performImport();

  expectOutcome("Import complete", completeText);
  EXPECT_THAT(names(dataDir()), ElementsAre("events.json"));
}

TEST_F(ImportProcedure, ASourceOverlappingTheDataDirectoryIsRefusedBeforeAnythingIsTouched) {
  writeFile(dataDir() / "show.sqlite", "current db");
  // Gives the nested cases a source with show data of its own, so their refusal comes from where
  // they lie and not from being empty.
  writeFile(dataDir() / ".runtime" / "show.sqlite", "nested db");
  fs::create_directory_symlink(dataDir(), root() / "data-link");
  const struct {
    const char* what;
    fs::path source;
  } cases[] = {
      {"the data directory", dataDir()},
      {"the data directory with a trailing separator", dataDir() / ""},
      {"the data directory through a link", root() / "data-link"},
      {"the data directory through ..", dataDir() / ".runtime" / ".."},
      {"a folder inside it", dataDir() / ".runtime"},
      {"a folder inside it through a link", root() / "data-link" / ".runtime"},
      {"the folder that holds it", appSupport()},
      {"the file system root", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Covers the folder that backups go into, not just the data directory, so a backup begun
    // before the refusal would show up.
    const auto before = snapshot(appSupport());
    source = c.source;

    performImport();

    expectOutcome("Import failed");
    // The overlap counts in both directions: a source inside the data directory, and a source such
    // as "/" that contains it. Links and `..` have to be resolved before the two are compared.
    EXPECT_THAT(desktop.alerts[0].alert.informativeText, HasSubstr("Vessaro's own data folder"));
    EXPECT_EQ(snapshot(appSupport()), before);
    desktop.alerts.clear();
  }
}

TEST_F(ImportProcedure, ASiblingWhoseNameStartsLikeTheDataDirectoryIsImported) {
  // As plain text this path begins with the data directory's path, so a comparison by string
  // prefix would wrongly refuse it; only whole path components may count.
  source = appSupport() / "Vessaro2";
  writeFile(source / "show.sqlite", "earlier db");

  performImport();

  expectOutcome("Import complete", completeText);
  EXPECT_EQ(readFile(dataDir() / "show.sqlite"), "earlier db");
}

}  // namespace
}  // namespace vessaro::testing
