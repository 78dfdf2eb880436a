// Import throughput against `cp -a` of the same tree, measured in one run.
//
// The source holds 10,000 files totalling 1 GiB, either all directly in the source folder
// (every file a top-level entry, the worst case for the per-entry staging) or in 100 folders
// of 100 files. Each iteration copies the tree twice from a warm page cache, once through
// performImport and once with `cp -a`, each after a `sync` so neither pays for the other's
// write-back; the benchmark's time is the import's, and the counters give both throughputs
// and their ratio.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "support/app_delegate_access.h"
#include "support/fake_desktop.h"
#include "support/test_install.h"

namespace vessaro::testing {
namespace {

namespace fs = std::filesystem;

constexpr int fileCount = 10'000;
constexpr std::uint64_t totalBytes = 1ull << 30;

void makeSource(const fs::path& source, int folders) {
  const std::string block(totalBytes / fileCount, 'v');
  for (int i = 0; i < fileCount; ++i) {
    fs::path folder = source;
    if (folders > 0) folder /= "folder" + std::to_string(i % folders);
    fs::create_directories(folder);
    std::ofstream(folder / ("file" + std::to_string(i)), std::ios::binary) << block;
  }
}

double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void run(const char* command) {
  if (std::system(command) != 0) throw std::runtime_error(std::string("failed: ") + command);
}

void BM_ImportAgainstCp(benchmark::State& state) {
  TestInstall install;
  FakeDesktop desktop;
  install.configure(desktop);
  const auto dataDir = install.paths().dataDir;
  const auto source = install.root() / "earlier";
  const auto cpTarget = install.root() / "cp-target";
  makeSource(source, static_cast<int>(state.range(0)));
  auto controller = install.makeController(desktop);

  double importSeconds = 0;
  double cpSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dataDir);
    fs::remove_all(cpTarget);
    fs::create_directories(dataDir);
    run("sync");
    state.ResumeTiming();

    const double seconds =
        secondsOf([&] { AppDelegateTestAccess::performImport(*controller, source); });
    importSeconds += seconds;
    state.SetIterationTime(seconds);

    state.PauseTiming();
    if (desktop.alerts.back().alert.messageText != "Import complete") {
      state.SkipWithError(desktop.alerts.back().alert.informativeText.c_str());
      break;
    }
    desktop.runUntil([&] { return AppDelegateTestAccess::launcher(*controller) == nullptr; });
    run("sync");
    const std::string command = "cp -a '" + source.string() + "' '" + cpTarget.string() + "'";
    cpSeconds += secondsOf([&] { run(command.c_str()); });
    state.ResumeTiming();
  }

  const double gib = static_cast<double>(totalBytes) / (1ull << 30) * state.iterations();
  state.counters["import_GiB_per_s"] = gib / importSeconds;
  state.counters["cp_GiB_per_s"] = gib / cpSeconds;
  state.counters["import_to_cp"] = cpSeconds / importSeconds;
  fs::remove_all(dataDir);
  fs::remove_all(cpTarget);
}

BENCHMARK(BM_ImportAgainstCp)
    ->ArgName("folders")
    ->Arg(0)
    ->Arg(100)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessaro::testing

BENCHMARK_MAIN();
