#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "import/import_transaction.h"
#include "import_fixture.h"
#include "support/special_files.h"

// Sync failures on demand. While armed, every fsync and syncfs of this process is counted,
// and the chosen one (or it and every one after it) answers EIO without reaching the disk, as
// a failing disk answers. These replace the C library's for the whole test program.
namespace {

struct SyncFaults {
  std::atomic<bool> armed{false};
  std::atomic<int> calls{0};
  std::atomic<int> failFrom{0};  // 0: none fails
  std::atomic<bool> onlyThatOne{false};

  bool failsNow() {
    if (!armed.load()) return false;
    const int n = ++calls;
    const int from = failFrom.load();
    return from > 0 && (onlyThatOne.load() ? n == from : n >= from);
  }
};

SyncFaults syncFaults;

// While armed, removing a folder whose name starts with `prefix` answers EBUSY, as a folder
// held as a mount point does.
struct RemovalFaults {
  std::atomic<bool> armed{false};
  const char* prefix = ".vessaro-unfinished-backup-";

  bool failsFor(const char* path) const {
    if (!armed.load()) return false;
    const std::string_view whole(path);
    const auto slash = whole.find_last_of('/');
    const auto name = slash == std::string_view::npos ? whole : whole.substr(slash + 1);
    return name.starts_with(prefix);
  }
};

RemovalFaults removalFaults;

}  // namespace

extern "C" int fsync(int fd) {
  if (syncFaults.failsNow()) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int rmdir(const char* path) {
  if (removalFaults.failsFor(path)) {
    errno = EBUSY;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_rmdir, path));
}

extern "C" int syncfs(int fd) {
  if (syncFaults.failsNow()) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_syncfs, fd));
}

namespace vessaro::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using Outcome = ImportResult::Outcome;

constexpr const char* stampOfFakeClock = "Vessaro backup 2024-03-05T14-07-09Z";
constexpr uid_t nobody = 65534;

// Runs `body` in a forked copy of this test after `prepare` (a file size limit, a drop to an
// unprivileged user), so that what the system refuses then is refused for real; returns what
// `body` answered, passed back through the file `outcome`.
std::string inChild(const fs::path& outcome, const std::function<void()>& prepare,
                    const std::function<std::string()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    prepare();
    writeFile(outcome, body());
    // Leave without the exit checks of a sanitizer: in a forked copy it would count its own
    // helper threads as leaked.
    ::syscall(SYS_exit_group, 0);
    ::_exit(0);  // not reached
  }
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  return readFile(outcome);
}

// Takes the whole tree under `root` for the unprivileged user an import then runs as.
void giveToNobody(const fs::path& root) {
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    ::lchown(entry.path().c_str(), nobody, nobody);
  }
  ::lchown(root.c_str(), nobody, nobody);
}

void dropToNobody() {
  if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(5);
}

void limitFileSize(rlim_t bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{bytes, bytes};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

void expectNoLeftovers(const fs::path& dataDir, const fs::path& appSupport) {
  for (const auto& name : names(dataDir)) {
    EXPECT_THAT(name, Not(StartsWith(".vessaro-import"))) << "a staging folder stayed";
  }
  for (const auto& name : names(appSupport)) {
    EXPECT_THAT(name, Not(StartsWith(unfinishedBackupPrefix))) << "a partial backup stayed";
  }
}

const char* outcomeWord(Outcome outcome) {
  switch (outcome) {
    case Outcome::complete:
      return "complete";
    case Outcome::failed:
      return "failed";
    case Outcome::cancelled:
      return "cancelled";
  }
  return "?";
}

// Each case here is a way an import used to lose or mix up data. Every one compares the data
// folder before and after: names, kinds, modes, contents and link targets.
//
// The transaction alone, on folders laid out as an installation's: the data folder is
// support/Vessaro, the backups go to support/, and the earlier data is earlier/.runtime.
class ImportTransactionFault : public ::testing::Test {
 protected:
  ImportTransactionFault() {
    fs::create_directories(dataDir());
    writeFile(source / "show.sqlite", "earlier db");
  }

  const fs::path& root() const { return dir.path(); }
  fs::path appSupport() const { return root() / "support"; }
  fs::path dataDir() const { return appSupport() / "Vessaro"; }

  ImportResult importNow(const std::string& stamp = firstStamp) const {
    const std::atomic<bool> stop{false};
    return runImport({source, dataDir(), appSupport(), stamp}, stop, [](const ImportProgress&) {});
  }

  // The import in a forked copy after `prepare`: its outcome and description, one per line.
  std::string importInChild(const std::function<void()>& prepare,
                            const std::string& stamp = firstStamp) const {
    return inChild(root() / "outcome", prepare, [&] {
      const ImportResult result = importNow(stamp);
      return outcomeWord(result.outcome) + ("\n" + result.description);
    });
  }

  std::vector<std::string> backupFolders() const { return testing::backupFolders(appSupport()); }

  void expectNoLeftovers() const { testing::expectNoLeftovers(dataDir(), appSupport()); }

  static constexpr const char* firstStamp = "2024-03-05T14-07-09Z";
  TempDir dir;
  fs::path source = root() / "earlier" / ".runtime";
};

// The import part around the transaction: the main thread, the progress panel, a quit, and
// what the person is told.
class ImportFault : public ImportPart {
 protected:
  ImportFault() { writeFile(source / "show.sqlite", "earlier db"); }

  // Runs the import and waits until its result has been taken.
  void importNow() {
    run->performImport(source);
    ASSERT_TRUE(desktop.runUntil([&] { return !importRunning(); }));
  }

  std::string resultMessage() const {
    return desktop.alerts.empty() ? std::string() : desktop.alerts.back().alert.messageText;
  }
  std::string resultText() const {
    return desktop.alerts.empty() ? std::string() : desktop.alerts.back().alert.informativeText;
  }

  // Runs the import in a forked copy of this test, after `prepare` has run there (a file
  // size limit, a drop to an unprivileged user): what the system refuses then is refused
  // for real. Returns the result alert's message and informative text, one per line.
  std::string importInChild(const std::function<void()>& prepare) {
    // A fork copies only the calling thread; let the helpers of earlier work finish first.
    waitFor([&] { return threadCount() <= threadsBefore; });
    const auto outcome = root() / "outcome";
    const pid_t pid = ::fork();
    if (pid == 0) {
      prepare();
      const int startsBefore = serviceStarts;
      run->performImport(source);
      int code = 0;
      if (!desktop.runUntil([&] { return !importRunning(); })) code = 4;
      if (desktop.alerts.size() != 1) code = 2;
      if (serviceStarts != startsBefore + 1) code = 3;
      if (code == 0) {
        writeFile(outcome, desktop.alerts[0].alert.messageText + "\n" +
                               desktop.alerts[0].alert.informativeText);
      }
      // Leave without the exit checks of a sanitizer: in a forked copy it would count its
      // own helper threads as leaked.
      ::syscall(SYS_exit_group, code);
      ::_exit(code);  // not reached
    }
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return readFile(outcome);
  }

  // Runs `body` in a forked copy of this test after `prepare`, and returns what it answered.
  std::string inChild(const std::function<void()>& prepare,
                      const std::function<std::string()>& body) {
    // A fork copies only the calling thread; let the helpers of earlier work finish first.
    waitFor([&] { return threadCount() <= threadsBefore; });
    return testing::inChild(root() / "outcome", prepare, body);
  }

  void expectNoLeftovers() { testing::expectNoLeftovers(dataDir(), appSupport()); }

  fs::path source = root() / "earlier" / ".runtime";
};

// A link in the source that leads into the data folder or a backup, and anything that is not
// a file, folder or link, refuses the import before anything is touched (the data folder's
// "events" used to be replaced by a link to itself).
TEST_F(ImportTransactionFault, LinksIntoTheDataOrABackupAndSpecialFilesRefuseTheImportUntouched) {
  writeFile(dataDir() / "show.sqlite", "current db");
  writeFile(dataDir() / "events" / "e1.json", "current events");
  writeFile(appSupport() / "Vessaro backup 2020-01-01T00-00-00Z" / "events" / "old", "old");
  const struct {
    const char* what;
    std::string entry;  // the name the alert must give
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"an absolute link to the data's own entry", "events",
       [&](const fs::path& at) { fs::create_directory_symlink(dataDir() / "events", at); }},
      {"a link deep inside, to the data folder itself", "files/deep/home",
       [&](const fs::path& at) { fs::create_directory_symlink(dataDir(), at); }},
      {"a relative link into the data folder", "presenters",
       [&](const fs::path& at) {
         fs::create_symlink(fs::relative(dataDir() / "show.sqlite", at.parent_path()), at);
       }},
      {"a relative link that leads back to its own place once copied", "events",
       [&](const fs::path& at) { fs::create_directory_symlink("../Vessaro/events", at); }},
      {"a link into a backup folder", "files/old",
       [&](const fs::path& at) {
         fs::create_directory_symlink(appSupport() / "Vessaro backup 2020-01-01T00-00-00Z", at);
       }},
      {"a link into a backup still being made", "files/unfinished",
       [&](const fs::path& at) {
         const auto making = appSupport() / (std::string(unfinishedBackupPrefix) + "2020-01-02");
         fs::create_directories(making / "data");
         fs::create_directory_symlink(making / "data", at);
       }},
      {"a named pipe called accessibility-granted", "accessibility-granted", makeFifo},
      {"a named pipe called app.log deep inside", "files/app.log", makeFifo},
      {"a socket", "files/control.sock", makeSocketFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir other;
    source = other.path() / "Vessaro" / ".runtime";
    writeFile(source / "show.sqlite", "earlier db");
    writeFile(source / "files" / "deck.pptx", "deck");
    fs::create_directories((source / c.entry).parent_path());
    c.make(source / c.entry);
    const auto dataBefore = snapshot(dataDir());
    const auto supportBefore = names(appSupport());

    const auto result = importNow();

    EXPECT_EQ(result.outcome, Outcome::failed);
    EXPECT_THAT(result.description, HasSubstr("\"" + c.entry + "\""));
    EXPECT_EQ(snapshot(dataDir()), dataBefore);
    EXPECT_EQ(names(appSupport()), supportBefore) << "no backup for a refused import";
  }
}

// A data folder that is a link (to a larger disk) used to be backed up as a copy of the link,
// pointing at the very data the import then replaced.
TEST_F(ImportTransactionFault, ADataFolderThatIsALinkIsBackedUpAsTheDataItHolds) {
  const auto disk = root() / "larger-disk" / "Vessaro";
  writeFile(disk / "show.sqlite", "current db");
  writeFile(disk / "events" / "e1.json", "current events");
  fs::remove_all(dataDir());
  fs::create_directory_symlink(disk, dataDir());
  const auto before = snapshot(disk);
  writeFile(source / "events" / "e1.json", "earlier events");

  const auto result = importNow();

  EXPECT_EQ(result.outcome, Outcome::complete) << result.description;
  const auto backup = appSupport() / stampOfFakeClock;
  ASSERT_TRUE(fs::is_directory(fs::symlink_status(backup))) << "the backup is a real folder";
  EXPECT_EQ(snapshot(backup), before);
  EXPECT_TRUE(fs::is_symlink(dataDir())) << "the data folder stays a link";
  EXPECT_EQ(readFile(disk / "events" / "e1.json"), "earlier events");
  expectNoLeftovers();
}

// The backup and the copy used to run on the main thread: nothing else ran until the result.
TEST_F(ImportFault, TheImportRunsOffTheMainThreadWhichStaysFree) {
  writeFile(dataDir() / "show.sqlite", "current db");
  writeFile(source / "files" / "deck.pptx", std::string(1 << 20, 'd'));

  run->performImport(source);

  // performImport has returned, and the result has not been shown: the work goes on
  // elsewhere while the main queue runs other things.
  EXPECT_TRUE(run->works());
  EXPECT_THAT(desktop.alerts, IsEmpty());
  bool ran = false;
  desktop.dispatchAsync([&] { ran = true; });
  ASSERT_TRUE(desktop.runUntil([&] { return ran; }));
  ASSERT_TRUE(desktop.runUntil([&] { return !importRunning(); }));
  EXPECT_EQ(resultMessage(), "Import complete");
  EXPECT_EQ(readFile(dataDir() / "files" / "deck.pptx"), std::string(1 << 20, 'd'));
}

// An import that takes a while shows its progress, with Cancel; a cancelled import changes
// nothing and starts the services again.
TEST_F(ImportFault, ASlowImportShowsProgressAndCancelLeavesTheDataAsItWas) {
  writeFile(dataDir() / "show.sqlite", "current db");
  for (int i = 0; i < 64; ++i) {
    writeFile(source / "files" / ("deck" + std::to_string(i)), std::string(1 << 20, 'd'));
  }
  const auto before = snapshot(dataDir());

  run->performImport(source);
  // A second import while this one copies is refused with its own words.
  importEarlier();
  ASSERT_EQ(desktop.alerts.size(), 1u);
  EXPECT_EQ(desktop.alerts[0].alert.informativeText, "An import is already under way.");
  EXPECT_EQ(desktop.progress, nullptr) << "no panel for the first second";
  desktop.advance(std::chrono::milliseconds(1000));
  if (run->works()) {
    ASSERT_NE(desktop.progress, nullptr);
    EXPECT_EQ(desktop.progress->title, "Importing show data");
    EXPECT_THAT(desktop.progress->text, HasSubstr(" of "));
    desktop.cancelProgress();
  }
  ASSERT_TRUE(desktop.runUntil([&] { return !importRunning(); }));

  EXPECT_EQ(desktop.progress, nullptr) << "the panel closes with the import";
  EXPECT_EQ(serviceStarts, 1);
  expectNoLeftovers();
  if (resultMessage() == "Import cancelled") {
    EXPECT_EQ(snapshot(dataDir()), before);
    // Cancelled during the backup: none. During the copy: the finished one stays, whole, and
    // the alert says where.
    const auto backups = backupFolders();
    ASSERT_LE(backups.size(), 1u);
    if (!backups.empty()) {
      EXPECT_EQ(snapshot(appSupport() / backups[0]), before);
      EXPECT_THAT(resultText(), HasSubstr((appSupport() / backups[0]).string()));
    }
  } else {
    // Done before the Cancel could count: then whole.
    EXPECT_EQ(resultMessage(), "Import complete");
    EXPECT_EQ(snapshot(dataDir() / "files"), snapshot(source / "files"));
  }
}

// The alerts of an import that ends after its backup name that backup, which stays whole: a
// cancel at the start of the copy (as a log-out's SIGTERM brings) used to remove it in
// place, and a kill during that removal left it partial under its final name.
TEST_F(ImportFault, AnImportThatEndsAfterItsBackupKeepsItAndSaysWhere) {
  writeFile(dataDir() / "show.sqlite", "current db");
  writeFile(dataDir() / "events" / "e1.json", "current events");
  const auto before = snapshot(dataDir());
  const auto backup = appSupport() / stampOfFakeClock;
  for (int i = 0; i < 64; ++i) {
    writeFile(source / "files" / ("deck" + std::to_string(i)), std::string(1 << 20, 'd'));
  }
  run->performImport(source);
  // Cancel as soon as the finished backup stands: the copy from the source is then under way.
  ASSERT_TRUE(waitFor([&] { return fs::exists(backup); }));
  run->cancelImport();
  ASSERT_TRUE(desktop.runUntil([&] { return !importRunning(); }));

  ASSERT_EQ(resultMessage(), "Import cancelled");
  EXPECT_EQ(resultText(),
            "Nothing was changed. Starting the show services again.\n\nThe backup of your data "
            "from before this import is kept in " +
                backup.string() + ". Each import adds one; delete those you do not need.");
  EXPECT_EQ(snapshot(dataDir()), before);
  EXPECT_EQ(snapshot(backup), before);
  expectNoLeftovers();

  // A failure after the backup: the description, then the same words on the backup.
  desktop.advance(std::chrono::milliseconds(1000));
  desktop.alerts.clear();
  const auto secondBackup = appSupport() / "Vessaro backup 2024-03-05T14-07-10Z";
  writeFile(source / "files" / "huge", std::string(4 << 20, 'h'));
  const auto told = importInChild([] { limitFileSize(2 << 20); });
  EXPECT_THAT(told, StartsWith("Import failed\n"));
  EXPECT_THAT(told, HasSubstr("too large"));
  EXPECT_THAT(told, HasSubstr("The backup of your data from before this import is kept in " +
                              secondBackup.string()));
  EXPECT_EQ(snapshot(secondBackup), before);
  EXPECT_EQ(snapshot(dataDir()), before);
}

// A quit decided while the result alert was open (a signal, the session's end) used to let
// the import go on to start the show services, which then ran on unsupervised.
TEST_F(ImportFault, AQuitDecidedDuringTheResultAlertStartsNothing) {
  writeFile(source / "events.json", "earlier events");
  desktop.duringAlert = [&](const platform::Alert&) { run->close(); };

  run->performImport(source);
  ASSERT_TRUE(desktop.runUntil([&] { return run->state() == ImportRun::State::closed; }));

  EXPECT_EQ(resultMessage(), "Import complete");
  desktop.runFor(std::chrono::milliseconds(200));
  EXPECT_EQ(serviceStarts, 0);
}

// A quit during an import waits for a safe point, where the quit goes on: the data is whole,
// either as before or as imported, nothing is reported and nothing starts.
TEST_F(ImportFault, AQuitDuringAnImportWaitsForASafePointAndStartsNothing) {
  writeFile(dataDir() / "show.sqlite", "current db");
  writeFile(dataDir() / "events.json", "current events");
  writeFile(source / "events.json", "earlier events");
  const auto before = snapshot(dataDir());
  quitWaits = true;

  run->performImport(source);
  run->close();
  EXPECT_TRUE(run->works()) << "not in the middle of the import";
  ASSERT_TRUE(desktop.runUntil([&] { return run->state() == ImportRun::State::closed; }));

  EXPECT_THAT(desktop.alerts, IsEmpty());
  EXPECT_EQ(serviceStarts, 0);
  // Nothing new starts once closed.
  run->importEarlier();
  run->performImport(source);
  desktop.drainMainQueue();
  EXPECT_FALSE(run->works());
  EXPECT_THAT(desktop.panels, IsEmpty());
  const auto after = snapshot(dataDir());
  if (after != before) {
    EXPECT_EQ(readFile(dataDir() / "events.json"), "earlier events");
  }
  expectNoLeftovers();
}

// A copy that fails part-way used to leave the entries before it replaced and the rest not.
// Now the data folder is exactly as it was, and the backup stays.
TEST_F(ImportTransactionFault, ACopyThatFailsPartWayLeavesTheWholeDataFolderAsItWas) {
  constexpr rlim_t sizeLimit = 1 << 20;
  writeFile(dataDir() / "show.sqlite", "current db");
  for (int i = 0; i < 12; ++i) {
    const auto name = "entry" + std::to_string(i);
    writeFile(source / name / "part", "new " + name);
    writeFile(dataDir() / name / "part", "old " + name);
  }
  writeFile(source / "entry6" / "big", std::string(4 * sizeLimit, 'x'));
  const auto dataBefore = snapshot(dataDir());
  const auto sourceBefore = snapshot(source);

  const auto outcome = importInChild([] { limitFileSize(sizeLimit); });

  EXPECT_THAT(outcome, StartsWith("failed\n"));
  EXPECT_THAT(outcome, HasSubstr("too large"));
  EXPECT_EQ(snapshot(dataDir()), dataBefore);
  EXPECT_EQ(snapshot(appSupport() / stampOfFakeClock), dataBefore);
  EXPECT_EQ(snapshot(source), sourceBefore);
  expectNoLeftovers();
}

// A backup that fails part-way used to stay under a normal backup name, looking complete.
TEST_F(ImportTransactionFault, ABackupThatFailsPartWayLeavesNoBackupAndTheDataUntouched) {
  constexpr rlim_t sizeLimit = 1 << 20;
  writeFile(dataDir() / "show.sqlite", "current db");
  writeFile(dataDir() / "files" / "big.pptx", std::string(2 * sizeLimit, 'x'));
  const auto dataBefore = snapshot(dataDir());

  const auto outcome = importInChild([] { limitFileSize(sizeLimit); });

  EXPECT_THAT(outcome, StartsWith("failed\n"));
  EXPECT_EQ(snapshot(dataDir()), dataBefore);
  EXPECT_THAT(backupFolders(), IsEmpty());
  expectNoLeftovers();
}

// For a normal user, a read-only folder in the source failed the move into place, and the
// staging folder it left could not be removed, so every later import failed too.
// The folder that held the backup while it was made, left behind after the backup got its
// final name, used to go untold: the report said nothing of it.
TEST_F(ImportTransactionFault, AMarkedBackupFolderThatStaysIsToldAndGoesAtTheNextLaunch) {
  writeFile(dataDir() / "show.sqlite", "current db");
  const auto before = snapshot(dataDir());
  const auto unfinished = appSupport() / (std::string(unfinishedBackupPrefix) + firstStamp);

  removalFaults.armed = true;
  const auto result = importNow();
  removalFaults.armed = false;

  EXPECT_EQ(result.outcome, Outcome::complete) << result.description;
  EXPECT_EQ(readFile(dataDir() / "show.sqlite"), "earlier db");
  EXPECT_EQ(snapshot(result.backup), before);
  EXPECT_EQ(result.leftover, unfinished);
  EXPECT_THAT(result.leftoverProblem, HasSubstr("Device or resource busy"));
  ASSERT_TRUE(fs::exists(unfinished));

  // The next launch removes it, and only it.
  const auto leftovers = settleImportLeftovers(dataDir(), appSupport());
  const std::atomic<bool> keepGoing{false};
  EXPECT_TRUE(removeImportLeftovers(leftovers, keepGoing));
  EXPECT_FALSE(fs::exists(unfinished));
  EXPECT_EQ(snapshot(result.backup), before);
  expectNoLeftovers();
}

TEST_F(ImportTransactionFault, AReadOnlyFolderInTheSourceImportsForANormalUser) {
  writeFile(dataDir() / "show.sqlite", "current db");
  writeFile(dataDir() / "files" / "old.pptx", "old");
  fs::permissions(dataDir() / "files", fs::perms(0555));
  writeFile(source / "files" / "inner" / "deck.pptx", "deck");
  fs::permissions(source / "files" / "inner", fs::perms(0555));
  fs::permissions(source / "files", fs::perms(0555));
  // Everything belongs to the unprivileged user the import runs as.
  giveToNobody(root());

  const auto first = importInChild(dropToNobody);
  EXPECT_THAT(first, StartsWith("complete\n"));
  EXPECT_EQ(permissionBits(dataDir() / "files"), 0555u);
  EXPECT_EQ(permissionBits(dataDir() / "files" / "inner"), 0555u);
  EXPECT_EQ(readFile(dataDir() / "files" / "inner" / "deck.pptx"), "deck");
  EXPECT_FALSE(fs::exists(dataDir() / "files" / "old.pptx"));
  expectNoLeftovers();

  // And the next import (a second later), replacing that read-only folder, works too.
  const auto second = importInChild(dropToNobody, "2024-03-05T14-07-10Z");
  EXPECT_THAT(second, StartsWith("complete\n"));
  EXPECT_EQ(readFile(dataDir() / "files" / "inner" / "deck.pptx"), "deck");
  expectNoLeftovers();
}

// A folder in the data folder that the person cannot empty (made once by the show services
// run as root, say): the import said "Import complete", its clean-up failed unseen, and the
// next launch moved the imported entries out again, or every later import failed. The import
// stands, says what it could not remove and where, and neither a launch nor a later import
// undoes it or is held up by it.
TEST_F(ImportFault, ACleanUpThatCannotRemoveEverythingIsToldAndNeverUndone) {
  writeFile(dataDir() / "show.sqlite", "current db");
  writeFile(dataDir() / "files" / "old.pptx", "old");
  writeFile(source / "files" / "deck.pptx", "deck");
  giveToNobody(root());
  // Root's own folder, with a file the person cannot remove from it.
  writeFile(dataDir() / "files" / "by-root" / "cache", "root's");
  const auto drop = dropToNobody;

  const auto first = importInChild(drop);

  EXPECT_THAT(first, StartsWith("Import complete\n"));
  EXPECT_THAT(first, HasSubstr("could not all be removed"));
  EXPECT_THAT(first, HasSubstr("by-root"));
  EXPECT_THAT(first, HasSubstr("Permission denied"));
  EXPECT_EQ(readFile(dataDir() / "show.sqlite"), "earlier db");
  EXPECT_EQ(readFile(dataDir() / "files" / "deck.pptx"), "deck");
  EXPECT_FALSE(fs::exists(dataDir() / "files" / "by-root"));

  // A launch as that person: the import is not undone, and what stays is told.
  const auto launched = inChild(drop, [&] {
    run->cleanUpImportLeftovers();
    desktop.runUntil([&] { return !notices.empty(); });
    return notices.empty() ? std::string() : notices[0].summary + "\n" + notices[0].body;
  });
  EXPECT_THAT(launched, StartsWith("Vessaro could not remove what an import left\n"));
  EXPECT_THAT(launched, HasSubstr("by-root"));
  EXPECT_EQ(readFile(dataDir() / "show.sqlite"), "earlier db");
  EXPECT_EQ(readFile(dataDir() / "files" / "deck.pptx"), "deck");

  // A later import is not held up.
  writeFile(source / "show.sqlite", "earlier db 2");
  ::lchown((source / "show.sqlite").c_str(), nobody, nobody);
  desktop.advance(std::chrono::milliseconds(1000));
  const auto second = importInChild(drop);
  EXPECT_THAT(second, StartsWith("Import complete\n"));
  EXPECT_EQ(readFile(dataDir() / "show.sqlite"), "earlier db 2");
}

// A link that points nowhere in the data folder used to fail every import with "File exists".
TEST_F(ImportTransactionFault, ADanglingLinkInTheDataFolderIsReplacedLikeAnyEntry) {
  fs::create_symlink(root() / "nowhere", dataDir() / "events.json");
  writeFile(source / "events.json", "earlier events");

  const auto result = importNow();

  EXPECT_EQ(result.outcome, Outcome::complete) << result.description;
  EXPECT_FALSE(fs::is_symlink(dataDir() / "events.json"));
  EXPECT_EQ(readFile(dataDir() / "events.json"), "earlier events");
  expectNoLeftovers();
}

// The disk fails at one sync of the import, or from one sync on (as a disk that has gone bad):
// at each of them the import fails, the data folder is as it was, and what the result says
// is on disk is there: the backup named is whole, a folder said to keep entries holds them,
// and nothing is said to be kept that is not. A failed sync used to be told as "could not be
// put back; kept in …/old" with every entry put back and old/ empty.
TEST_F(ImportTransactionFault, EachSyncThatFailsIsToldAsTheDiskHoldsIt) {
  const auto layOut = [&] {
    for (const auto& name : names(appSupport())) fs::remove_all(appSupport() / name);
    writeFile(dataDir() / "show.sqlite", "current db");
    writeFile(dataDir() / "events" / "e1.json", "current events");
    writeFile(dataDir() / "only-here", "kept");
    writeFile(source / "events" / "e1.json", "earlier events");
    writeFile(source / "files" / "deck.pptx", "deck");
  };
  layOut();
  const auto before = snapshot(dataDir());
  syncFaults.calls = 0;
  syncFaults.failFrom = 0;
  syncFaults.armed = true;
  ASSERT_EQ(importNow().outcome, Outcome::complete);
  syncFaults.armed = false;
  const int syncs = syncFaults.calls.load();
  ASSERT_GE(syncs, 8) << "the backup, the copies, the journal, the swap and the commit";
  const auto backup = appSupport() / stampOfFakeClock;
  const auto staging = dataDir() / stagingFolderName;

  for (const bool onlyThatOne : {true, false}) {
    for (int n = 1; n <= syncs; ++n) {
      SCOPED_TRACE(std::string(onlyThatOne ? "only sync #" : "every sync from #") +
                   std::to_string(n));
      layOut();
      syncFaults.calls = 0;
      syncFaults.failFrom = n;
      syncFaults.onlyThatOne = onlyThatOne;
      syncFaults.armed = true;
      const auto result = importNow();
      syncFaults.armed = false;
      const auto& told = result.description;

      EXPECT_EQ(result.outcome, Outcome::failed);
      EXPECT_THAT(told, HasSubstr("Input/output error"));
      EXPECT_EQ(snapshot(dataDir(), {stagingFolderName}), before);
      // The backup: named when it stands under its final name, and then whole.
      if (result.backup.empty()) {
        EXPECT_THAT(backupFolders(), IsEmpty());
      } else {
        EXPECT_EQ(result.backup, backup);
        EXPECT_EQ(snapshot(backup), before);
      }
      // Entries said to be kept are there; none are said to be when old/ is empty.
      const bool oldHoldsSome = fs::exists(staging / "old") && !names(staging / "old").empty();
      EXPECT_EQ(told.find("kept in") != std::string::npos, oldHoldsSome) << told;
      // The staging folder stays only when the result says where and why.
      if (fs::exists(staging)) {
        EXPECT_THAT(told, HasSubstr(staging.string())) << "an unnamed staging folder stayed";
      }
      if (told.find("Everything the import replaced was put back") != std::string::npos) {
        EXPECT_FALSE(oldHoldsSome);
      }
      EXPECT_TRUE(result.leftover.empty() || fs::exists(result.leftover));
      for (const auto& name : names(dataDir())) {
        EXPECT_THAT(name, Not(StartsWith(".vessaro-import-"))) << "an untold leftover";
      }

      // The next launch, on a sound disk, leaves the data and the backup as they are.
      const auto leftovers = settleImportLeftovers(dataDir(), appSupport());
      EXPECT_FALSE(leftovers.problem) << leftovers.problem->description;
      const std::atomic<bool> keepGoing{false};
      EXPECT_TRUE(removeImportLeftovers(leftovers, keepGoing));
      EXPECT_EQ(snapshot(dataDir()), before);
      EXPECT_EQ(backupFolders().size(), result.backup.empty() ? 0u : 1u);
      expectNoLeftovers();
    }
  }
}

// A data home that is a link (a moved ~/.local/share) and a data folder reached through
// linked folders above it import like real folders: every import used to fail at the sync of
// the data home's folder ("Too many levels of symbolic links"), each leaving a new backup.
// A link that someone else could replace is not followed, and nothing is changed.
TEST_F(ImportTransactionFault, LinksOfThePersonsOwnAboveTheDataAreFollowedOthersRefused) {
  const auto disk = root() / "other-disk";
  const struct {
    const char* what;
    fs::path appSupport;  // as the program is given it
    bool works;
  } cases[] = {
      {"a data home that is a link", root() / "home" / "data-home-link", true},
      {"a data folder below linked folders", root() / "linked-home" / "share", true},
      {"a link in a folder anyone may write in", root() / "open" / "data-home-link", false},
      {"a link of another user's", root() / "home" / "nobodys-link", false},
  };
  fs::create_directories(root() / "home");
  fs::create_directories(disk / "share");
  fs::create_directory_symlink(disk / "share", root() / "home" / "data-home-link");
  fs::create_directory_symlink(disk, root() / "linked-home");
  fs::create_directories(root() / "open");
  fs::permissions(root() / "open", fs::perms(0777));
  fs::create_directory_symlink(disk / "share", root() / "open" / "data-home-link");
  fs::create_directory_symlink(disk / "share", root() / "home" / "nobodys-link");
  ASSERT_EQ(::lchown((root() / "home" / "nobodys-link").c_str(), nobody, nobody), 0);
  writeFile(source / "events.json", "earlier events");

  int second = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto data = disk / "share" / "Vessaro";
    fs::remove_all(data);
    writeFile(data / "show.sqlite", "current db");
    const auto before = snapshot(data);
    const auto supportBefore = names(disk / "share");
    const std::string stamp = "2024-03-05T14-07-" + std::to_string(10 + second++);
    const std::atomic<bool> stop{false};

    const auto result = runImport({source, c.appSupport / "Vessaro", c.appSupport, stamp + "Z"},
                                  stop, [](const ImportProgress&) {});

    if (c.works) {
      EXPECT_EQ(result.outcome, Outcome::complete) << result.description;
      EXPECT_EQ(readFile(data / "events.json"), "earlier events");
      EXPECT_EQ(snapshot(disk / "share" / ("Vessaro backup " + stamp + "Z")), before);
      EXPECT_TRUE(fs::is_symlink(c.appSupport) || fs::is_symlink(c.appSupport.parent_path()));
      for (const auto& name : names(disk / "share")) {
        EXPECT_THAT(name, Not(StartsWith(".vessaro"))) << "a leftover beside the data";
      }
    } else {
      EXPECT_EQ(result.outcome, Outcome::failed);
      EXPECT_THAT(result.description, HasSubstr("another user could replace"));
      EXPECT_THAT(result.description, HasSubstr(c.appSupport.string()));
      EXPECT_EQ(snapshot(data), before);
      EXPECT_EQ(names(disk / "share"), supportBefore) << "no backup through such a link";
    }
  }
}

}  // namespace
}  // namespace vessaro::testing
