// From the child's write of "Vessaro is running" to the status menu's state line reading
// "Running", on the main thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "bench_install.h"
#include "support/temp_dir.h"

namespace vessaro::bench {
namespace {

// Measures how long a printed marker takes to change the title of the state menu item. Each
// iteration starts a child that prints one stamped line per cue file, and the benchmark creates
// the cues one at a time. An observer on the item notes the steady clock when the title becomes
// the running one. Once the services have ended, the child's stamps are read back from app.log and
// paired with those times by position, and the differences from all iterations are pooled for the
// counters.
constexpr int samplesPerRun = 500;

void BM_ReadyMarkerLatency(benchmark::State& state) {
  std::vector<double> latenciesUs;
  for (auto _ : state) {
    state.PauseTiming();
    BenchInstall run("");
    run.install.setLaunchScript("exec " + quoted(VESSARO_BENCH_WRITER) + " markers " +
                                std::to_string(samplesPerRun) + " " + quoted(run.dataDir()) + "\n");
    run.desktop.allowsKeyPresses = true;  // no word from the key-press permission
    std::vector<std::int64_t> shownAt;
    // The state line, followed from the moment the launch attaches the status menu.
    run.desktop.statusMenuAttached = [&](platform::Menu& menu) {
      menu.items().front()->setChangeObserver([&](const platform::MenuItem& item) {
        if (item.title() == "Vessaro \u00B7 Running") {
          shownAt.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count());
        }
      });
    };
    state.ResumeTiming();

    run.desktop.run();  // the launch starts the services
    for (int i = 0; i < samplesPerRun; ++i) {
      testing::writeFile(run.dataDir() / ("go" + std::to_string(i)), "");
      run.desktop.runUntil([&] { return shownAt.size() == static_cast<std::size_t>(i) + 1; });
    }
    run.desktop.runUntil([&] { return !run.controller->servicesPart().holdsChild(); });

    state.PauseTiming();
    std::istringstream lines(testing::readFile(run.dataDir() / "app.log"));
    std::string marker, is, running;
    std::int64_t stamp = 0;
    std::size_t index = 0;
    while (lines >> marker >> is >> running >> stamp && index < shownAt.size()) {
      latenciesUs.push_back(static_cast<double>(shownAt[index++] - stamp) / 1000.0);
    }
    if (index != samplesPerRun) state.SkipWithError("a marker was not seen");
    state.ResumeTiming();
  }
  std::sort(latenciesUs.begin(), latenciesUs.end());
  if (latenciesUs.empty()) return;
  const auto at = [&](double q) {
    return latenciesUs[static_cast<std::size_t>(q * static_cast<double>(latenciesUs.size() - 1))];
  };
  state.counters["median_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = latenciesUs.back();
  state.counters["samples"] = static_cast<double>(latenciesUs.size());
}
BENCHMARK(BM_ReadyMarkerLatency)->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessaro::bench

BENCHMARK_MAIN();
