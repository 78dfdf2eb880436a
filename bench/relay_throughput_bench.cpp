// The relay's throughput into app.log, against the same child piped through cat into a file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <future>
#include <string>

#include "bench_install.h"
#include "platform/task.h"

namespace vessaro::bench {
namespace {

constexpr unsigned long long floodBytes = 256ull << 20;

std::chrono::duration<double> catToFile(const std::filesystem::path& out) {
  auto task = platform::Task::create();
  task->setExecutable("/bin/sh");
  task->setArguments({"-c", quoted(VESSARO_BENCH_WRITER) + " flood " + std::to_string(floodBytes) +
                                " | cat > " + quoted(out)});
  std::promise<void> ended;
  task->setTerminationHandler([&](platform::Task&) { ended.set_value(); });
  const auto start = std::chrono::steady_clock::now();
  if (task->launch()) return {};
  ended.get_future().wait();
  return std::chrono::steady_clock::now() - start;
}

void BM_RelayAgainstCat(benchmark::State& state) {
  double relaySeconds = 0;
  double catSeconds = 0;
  for (auto _ : state) {
    BenchInstall run("exec " + quoted(VESSARO_BENCH_WRITER) + " flood " +
                     std::to_string(floodBytes) + "\n");
    const double cat = catToFile(run.install.root() / "cat.out").count();
    const double relay = run.runToEnd().count();
    if (std::filesystem::file_size(run.dataDir() / "app.log") != floodBytes) {
      state.SkipWithError("app.log does not hold every byte");
      return;
    }
    state.SetIterationTime(relay);
    relaySeconds += relay;
    catSeconds += cat;
  }
  const double mebibytes = static_cast<double>(floodBytes >> 20) * state.iterations();
  state.counters["relay_MiBps"] = mebibytes / relaySeconds;
  state.counters["cat_MiBps"] = mebibytes / catSeconds;
  state.counters["relay_vs_cat"] = catSeconds / relaySeconds;
  state.SetBytesProcessed(static_cast<int64_t>(floodBytes) * state.iterations());
}
BENCHMARK(BM_RelayAgainstCat)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessaro::bench

BENCHMARK_MAIN();
