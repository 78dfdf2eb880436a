// The import against the main thread, against `cp -a` and without its syncs, in one run.
//
//   import_bench [MiB [--no-syncs-first]]   (default 256; 2048 for the 2 GiB figure)
//
// The data folder and the source each hold half of the size, in files of 4 MiB spread over
// 16 folders. While the import runs (backup, copy, swap, all put on disk), the main thread
// queues a call every 10 ms and measures how long it waits to run: with the import's file
// work on its own thread that wait stays small whatever the size. The same import is then
// run on fresh trees of the same size with its syncs left out (and the `sync` that writes
// what it left in memory timed apart), for the cost of the syncs. Last, the same two trees
// are copied with `cp -a` (the backup's copy and the source's copy) followed by `sync`, for
// the import's whole time to be compared with. Every step starts after a `sync`.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "import/import_transaction.h"
#include "shell/app_delegate.h"
#include "support/fake_desktop.h"
#include "support/test_install.h"

namespace vessaro::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t fileBytes = 4ull << 20;

void fill(const fs::path& folder, std::uint64_t bytes, char letter) {
  const std::string block(fileBytes, letter);
  for (std::uint64_t i = 0; i * fileBytes < bytes; ++i) {
    const auto dir = folder / ("folder" + std::to_string(i % 16));
    fs::create_directories(dir);
    std::ofstream(dir / ("file" + std::to_string(i)), std::ios::binary) << block;
  }
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  return values[index];
}

int benchMain(std::uint64_t totalMiB, bool bareFirst) {
  TestInstall install;
  install.setLaunchScript("exit 0\n");
  FakeDesktop desktop;
  install.configure(desktop);
  const auto dataDir = install.paths().dataDir;
  const auto source = install.root() / "earlier";
  const std::uint64_t half = (totalMiB << 20) / 2;
  fill(dataDir, half, 'c');
  std::ofstream(dataDir / "show.sqlite") << "current db";  // so that a backup is taken
  fill(source, half, 'e');
  std::ofstream(source / "show.sqlite") << "earlier db";  // so that the folder is taken
  auto controller = install.makeController(desktop);
  run("sync");

  // The same import on fresh trees, without its syncs.
  ImportResult bareResult;
  double bareSeconds = 0, laterSyncSeconds = 0;
  const auto runBare = [&] {
    const auto bare = install.root() / "without-syncs";
    ImportPlan plan{bare / "earlier", bare / "support" / "Vessaro", bare / "support",
                    "2024-03-05T14-07-09Z"};
    plan.syncToDisk = false;
    fill(plan.dataDir, half, 'c');
    std::ofstream(plan.dataDir / "show.sqlite") << "current db";
    fill(plan.source, half, 'e');
    run("sync");
    const std::atomic<bool> stop{false};
    const auto bareStart = Clock::now();
    bareResult = runImport(plan, stop, [](const ImportProgress&) {});
    bareSeconds = secondsSince(bareStart);
    const auto laterSync = Clock::now();
    run("sync");
    laterSyncSeconds = secondsSince(laterSync);
  };
  // On a disk whose speed changes over a run, the order matters: it can be turned round.
  if (bareFirst) runBare();

  // The menu's Import, with the source chosen in the folder panel; the time runs from the
  // confirmation's answer. No services run, so the work starts right after it.
  std::vector<double> waits;  // milliseconds
  auto start = Clock::now();
  desktop.panelAnswers.push_back({platform::modalResponseOK, source});
  desktop.duringAlert = [&](const platform::Alert& alert) {
    if (alert.messageText == "Import show data?") start = Clock::now();
  };
  const ImportRun& importRun = controller->importPart();
  controller->importEarlier();
  desktop.runUntil([&] {
    return importRun.state() != ImportRun::State::choosing &&
           importRun.state() != ImportRun::State::confirming;
  });
  // Working on the files, or the result still on screen.
  while (importRun.works() || importRun.state() == ImportRun::State::reporting) {
    bool ran = false;
    const auto queued = Clock::now();
    double waited = 0;
    desktop.dispatchAsync([&] {
      waited = std::chrono::duration<double, std::milli>(Clock::now() - queued).count();
      ran = true;
    });
    desktop.runUntil([&] { return ran; }, std::chrono::minutes(10));
    waits.push_back(waited);
    desktop.runFor(std::chrono::milliseconds(10));
  }
  const double importSeconds = secondsSince(start);
  const std::string outcome =
      desktop.alerts.empty() ? "no result" : desktop.alerts.back().alert.messageText;
  desktop.runUntil([&] { return !controller->servicesPart().holdsChild(); });
  if (!bareFirst) runBare();

  run("sync");
  const auto cpStart = Clock::now();
  run("cp -a '" + dataDir.string() + "' '" + (install.root() / "cp-backup").string() + "'");
  run("cp -a '" + source.string() + "' '" + (install.root() / "cp-copy").string() + "'");
  run("sync");
  const double cpSeconds = secondsSince(cpStart);

  std::printf("size                 %llu MiB (backup %llu MiB + copy %llu MiB)\n",
              static_cast<unsigned long long>(totalMiB),
              static_cast<unsigned long long>(half >> 20),
              static_cast<unsigned long long>(half >> 20));
  std::printf("outcome              %s\n", outcome.c_str());
  std::printf("main-queue wait      p50 %.2f ms, p99 %.2f ms, max %.2f ms (%zu calls)\n",
              percentile(waits, 0.5), percentile(waits, 0.99), percentile(waits, 1.0),
              waits.size());
  std::printf("import, with syncs   %.2f s\n", importSeconds);
  std::printf("import, no syncs     %.2f s (%s), then sync %.2f s\n", bareSeconds,
              bareResult.outcome == ImportResult::Outcome::complete ? "complete" : "failed",
              laterSyncSeconds);
  std::printf("cost of the syncs    %.2f s (with / without = %.2f)\n", importSeconds - bareSeconds,
              importSeconds / bareSeconds);
  std::printf("cp -a + sync         %.2f s (import with syncs / cp -a + sync = %.2f)\n", cpSeconds,
              importSeconds / cpSeconds);
  controller.reset();
  return outcome == "Import complete" && bareResult.outcome == ImportResult::Outcome::complete ? 0
                                                                                               : 1;
}

}  // namespace
}  // namespace vessaro::testing

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
  const bool bareFirst = argc > 2 && std::string(argv[2]) == "--no-syncs-first";
  return vessaro::testing::benchMain(mib > 0 ? mib : 256, bareFirst);
}
