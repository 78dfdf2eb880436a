#include "import/import_transaction.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "import_fixture.h"

namespace vessaro::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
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

TEST_F(ImportTransaction, AStopBeforeTheSwapChangesNothingAndOneDuringItIsNotObeyed) {
  const struct {
    const char* what;
    Step at;
    Outcome outcome;
  } cases[] = {{"during the backup", Step::backup, Outcome::cancelled},
               {"during the copy", Step::copy, Outcome::cancelled},
               {"once the swap began", Step::swap, Outcome::complete}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto dataBefore = snapshot(dataDir);
    stop = false;

    const auto result = run([&](const ImportProgress& p) {
      if (p.step == c.at && p.bytesDone > 0) stop = true;
      if (c.at == Step::swap && p.step == Step::swap) stop = true;
    });

    EXPECT_EQ(result.outcome, c.outcome) << result.description;
    if (c.outcome == Outcome::cancelled) {
      EXPECT_EQ(snapshot(dataDir), dataBefore);
      EXPECT_THAT(supportNames(), ElementsAre("Vessaro")) << "no backup, no partial one";
    } else {
      EXPECT_EQ(readFile(dataDir / "events" / "e2.json"), "earlier events 2");
      EXPECT_THAT(supportNames(), ElementsAre("Vessaro", "Vessaro backup 2024-03-05T14-07-09Z"));
    }
    EXPECT_FALSE(fs::exists(dataDir / stagingFolderName));
  }
}

// What a crash in the middle of the swap leaves, laid out by hand: "events" moved aside and
// its copy moved in, "files" (new) moved in, "show.sqlite" not yet swapped.
TEST_F(ImportTransaction, ASwapCutShortIsUndoneAtTheNextLaunchAndClearedAtTheNextImport) {
  const auto before = snapshot(dataDir);
  const auto staging = dataDir / stagingFolderName;
  writeFile(staging / "names", std::string("events\0files\0show.sqlite\0", 25));
  fs::create_directories(staging / "old");
  fs::create_directories(staging / "new");
  fs::rename(dataDir / "events", staging / "old" / "events");
  writeFile(dataDir / "events" / "e1.json", "earlier events");
  writeFile(dataDir / "files" / "deck.pptx", "deck");
  writeFile(staging / "new" / "show.sqlite", "earlier db");
  writeFile(support.path() / ".Vessaro backup 2024-03-05T14-00-00Z" / "show.sqlite", "half");

  ASSERT_FALSE(restoreInterruptedImport(dataDir).has_value());
  auto restored = snapshot(dataDir);
  for (auto it = restored.begin(); it != restored.end();) {
    it = it->first.starts_with(stagingFolderName) ? restored.erase(it) : std::next(it);
  }
  EXPECT_EQ(restored, before);

  ASSERT_FALSE(clearImportLeftovers(dataDir, support.path()).has_value());
  EXPECT_EQ(snapshot(dataDir), before);
  EXPECT_THAT(supportNames(), ElementsAre("Vessaro"));
}

TEST_F(ImportTransaction, AFinishedSwapIsKeptAndOnlyItsLeftoversAreCleared) {
  writeFile(dataDir / stagingFolderName / "names", std::string("events\0", 7));
  writeFile(dataDir / stagingFolderName / "committed", "");
  writeFile(dataDir / stagingFolderName / "old" / "events" / "e1.json", "replaced");
  const auto before = snapshot(dataDir / "events");

  ASSERT_FALSE(restoreInterruptedImport(dataDir).has_value());
  ASSERT_FALSE(clearImportLeftovers(dataDir, support.path()).has_value());

  EXPECT_EQ(snapshot(dataDir / "events"), before);
  EXPECT_FALSE(fs::exists(dataDir / stagingFolderName));
}

}  // namespace
}  // namespace vessaro::testing
