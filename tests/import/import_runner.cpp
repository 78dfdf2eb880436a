// The program's own import code on given folders, one step per run, so that a test can kill
// it at an exact system call (strace -e inject=...:signal=SIGKILL:when=N) and then run the
// launch's recovery and clean-up as the program would after such a crash.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "import/import_transaction.h"
#include "text/backup_stamp.h"

namespace {

using vessaro::ImportResult;

// A raw string, printed as it stands, so its line breaks and indentation are the layout the user
// sees.
constexpr const char* usage =
    R"(usage: import_runner [--no-sync] [--cancel-in backup|copy] import SOURCE DATA_DIR APP_SUPPORT [STAMP]
       import_runner recover DATA_DIR APP_SUPPORT
       import_runner clean DATA_DIR APP_SUPPORT
       import_runner launch DATA_DIR APP_SUPPORT
       import_runner --help

Runs one step of the program's import code, as the program itself runs it:
  import    the whole import of SOURCE into DATA_DIR: backup (into APP_SUPPORT as
            "Vessaro backup STAMP", made in APP_SUPPORT/.vessaro-unfinished-backup-STAMP;
            STAMP defaults to now, as the program forms it), staging
            copy, swap, commit and clean-up. Prints "complete", "failed: REASON" or
            "cancelled: REASON" on the first line; a clean-up that could not remove something
            adds a line "left: WHERE: REASON".
  recover   what a launch does before the show services start: an import cut short before
            its commit is undone, a committed one stands; either way its staging folder is
            renamed to DATA_DIR/.vessaro-import-trash-N (or, when something could not be put
            back, .vessaro-import-kept-N, never removed). Prints "trash: PATH" for each
            leftover to remove (those and the marked folders of unfinished backups in
            APP_SUPPORT), "kept: PATH" for each kept folder, then "done" or "failed: REASON".
  clean     recover (a no-op when already done), then what a launch does off the main
            thread: every leftover listed is removed. Prints "done" or "failed: REASON".
  launch    the same as clean.
  --no-sync the import without its syncs to disk (for measuring what they cost only).
  --cancel-in backup|copy
            the import is cancelled (as by its Cancel button, or a quit) once that step has
            copied its first bytes; it then cleans up after itself.

Exit status: 0 done (import complete); 1 failed or cancelled (the reason on standard
output); 2 usage.
)";

// Prints what the launch found and did; the exit status says whether all went well.
int settle(const std::string& dataDir, const std::string& appSupport, bool remove) {
  // Settling comes first in every mode: it undoes or accepts the interrupted import and yields the
  // list that the removal works from.
  const auto leftovers = vessaro::settleImportLeftovers(dataDir, appSupport);
  for (const auto& kept : leftovers.kept) std::printf("kept: %s\n", kept.c_str());
  // The first problem wins. A removal error is reported only when settling itself had none.
  std::optional<vessaro::Error> problem = leftovers.problem;
  if (remove) {
    // Never set, so the removal is not cut short from here.
    const std::atomic<bool> stop{false};
    // Runs even when settling reported a problem, so the leftovers that were listed are still
    // removed.
    auto removal = vessaro::removeImportLeftovers(leftovers, stop);
    if (!problem && !removal) problem = removal.error();
  } else {
    // Listed only when they stay on disk; after a removal the paths would lead nowhere.
    for (const auto& trash : leftovers.trash) std::printf("trash: %s\n", trash.c_str());
  }
  if (!problem) {
    std::puts("done");
    return 0;
  }
  std::printf("failed: %s\n", problem->description.c_str());
  return 1;
}

// Runs one import and turns its result into the printed lines and the exit status. `args[0]` is
// the command word itself, so the three required folders make four entries and an optional stamp
// makes five.
int runImportStep(const std::vector<std::string>& args, bool sync,
                  std::optional<vessaro::ImportProgress::Step> cancelIn) {
  if (args.size() < 4 || args.size() > 5) {
    std::fputs(usage, stderr);
    return 2;
  }
  // A stamp given by the caller makes the backup's name known beforehand; otherwise it comes from
  // the current time.
  vessaro::ImportPlan plan{
      args[1], args[2], args[3],
      args.size() == 5 ? args[4] : vessaro::text::backupStamp(std::chrono::system_clock::now())};
  plan.syncToDisk = sync;
  // Shared by both sides: the progress callback below sets it, and `runImport` takes it as its
  // signal to stop.
  std::atomic<bool> stop{false};
  const ImportResult result =
      vessaro::runImport(plan, stop, [&](const vessaro::ImportProgress& progress) {
        // Waiting for the first bytes makes the cancel land in the middle of the step. A step that
        // never reports bytes never sets the flag, so the import then runs on to its usual end.
        if (cancelIn && progress.step == *cancelIn && progress.bytesDone > 0) stop = true;
      });
  switch (result.outcome) {
    case ImportResult::Outcome::complete:
      std::puts("complete");
      break;
    case ImportResult::Outcome::failed:
      std::printf("failed: %s\n", result.description.c_str());
      break;
    case ImportResult::Outcome::cancelled:
      std::printf("cancelled: %s\n", result.description.c_str());
      break;
  }
  // Apart from the outcome: a complete import can also leave something behind, and it still exits
  // with 0.
  if (!result.leftover.empty()) {
    std::printf("left: %s: %s\n", result.leftover.c_str(), result.leftoverProblem.c_str());
  }
  return result.outcome == ImportResult::Outcome::complete ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Leaves out the program's name, so `args[0]` is the first option or the command.
  std::vector<std::string> args(argv + 1, argv + argc);
  bool sync = true;
  std::optional<vessaro::ImportProgress::Step> cancelIn;
  // Options are read only before the command. The loop ends at the first word without two dashes,
  // and at --help, which is handled below.
  while (!args.empty() && args[0].starts_with("--") && args[0] != "--help") {
    if (args[0] == "--no-sync") {
      sync = false;
    } else if (args[0] == "--cancel-in" && args.size() > 1 &&
               (args[1] == "backup" || args[1] == "copy")) {
      cancelIn = args[1] == "backup" ? vessaro::ImportProgress::Step::backup
                                     : vessaro::ImportProgress::Step::copy;
      // This option takes two words. Removing the option here leaves its value in front for the
      // shared erase below: `--cancel-in copy import` becomes `copy import`, then `import`.
      args.erase(args.begin());
    } else {
      // Also reached when --cancel-in has no value or one other than backup or copy.
      std::fputs(usage, stderr);
      return 2;
    }
    args.erase(args.begin());
  }
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    // Help that was asked for goes to standard output with status 0; a call without a command gets
    // the same text on standard error with status 2.
    std::fputs(usage, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  // A reference into `args`, which must not be changed from here on.
  const std::string& command = args[0];
  // The number of arguments is checked in the callee, because the stamp is optional; the other
  // commands need exactly two folders. They accept --no-sync and --cancel-in too, but without
  // effect.
  if (command == "import") return runImportStep(args, sync, cancelIn);
  if (command == "recover" && args.size() == 3) return settle(args[1], args[2], false);
  if ((command == "clean" || command == "launch") && args.size() == 3) {
    return settle(args[1], args[2], true);
  }
  // Reached by an unknown command and by a known one with the wrong number of folders.
  std::fputs(usage, stderr);
  return 2;
}
