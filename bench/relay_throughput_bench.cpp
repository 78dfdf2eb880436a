// The relay's throughput into app.log, rotated as it grows, against the same child piped
// through cat into one file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <future>
#include <string>

#include "bench_install.h"
#include "platform/task.h"

namespace vessaro::bench {
namespace {

// Times the same writer, sending the same number of bytes, first through a shell pipeline and then
// through the supervised relay. The relay's time is what the benchmark reports; the pipeline's
// only feeds the counters. After each pair the sizes of app.log and its older files are added up,
// and a total outside the expected range ends the benchmark with an error.
constexpr unsigned long long floodBytes = 256ull << 20;

std::chrono::duration<double> catToFile(const std::filesystem::path& out) {
  auto task = platform::Task::create();
  task->setExecutable("/bin/sh");
  task->setArguments({"-c", quoted(VESSARO_BENCH_WRITER) + " flood " + std::to_string(floodBytes) +
                                " | cat > " + quoted(out)});
  std::promise<void> ended;
  task->setTerminationHandler([&](platform::Task&) { ended.set_value(); });
  const auto start = std::chrono::steady_clock::now();
  if (!task->launch()) return {};
  ended.get_future().wait();
  return std::chrono::steady_clock::now() - start;
}

// app.log rotates past 10 MiB and keeps five older files: together they hold at least the
// newest 50 MiB of the output.
constexpr unsigned long long leastKeptBytes = 50ull << 20;

unsigned long long keptLogBytes(const std::filesystem::path& dataDir) {
  unsigned long long bytes = 0;
  for (const char* name :
       {"app.log", "app.log.1", "app.log.2", "app.log.3", "app.log.4", "app.log.5"}) {
    // With an error_code, file_size reports a file that does not exist here instead of throwing,
    // so a name that rotation has not reached adds nothing.
    std::error_code missing;
    const auto size = std::filesystem::file_size(dataDir / name, missing);
    if (!missing) bytes += size;
  }
  return bytes;
}

void BM_RelayAgainstCat(benchmark::State& state) {
  double relaySeconds = 0;
  double catSeconds = 0;
  for (auto _ : state) {
    BenchInstall run("exec " + quoted(VESSARO_BENCH_WRITER) + " flood " +
                     std::to_string(floodBytes) + "\n");
    const double cat = catToFile(run.install.root() / "cat.out").count();
    const double relay = run.runToEnd().count();
    const unsigned long long kept = keptLogBytes(run.dataDir());
    // Rotation drops old output, so the total may fall below the 256 MiB sent, but not under 50
    // MiB, and it cannot exceed what was sent.
    if (kept < leastKeptBytes || kept > floodBytes) {
      state.SkipWithError("app.log and its older files do not hold the newest bytes");
      return;
    }
    state.SetIterationTime(relay);
    relaySeconds += relay;
    catSeconds += cat;
  }
  const double mebibytes = static_cast<double>(floodBytes >> 20) * state.iterations();
  state.counters["relay_MiBps"] = mebibytes / relaySeconds;
  state.counters["cat_MiBps"] = mebibytes / catSeconds;
  // Both sides move the same bytes, so the ratio of rates is the inverse ratio of times: 2 s for
  // cat and 4 s for the relay give 0.5.
  state.counters["relay_vs_cat"] = catSeconds / relaySeconds;
  state.SetBytesProcessed(static_cast<int64_t>(floodBytes) * state.iterations());
}
BENCHMARK(BM_RelayAgainstCat)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessaro::bench

BENCHMARK_MAIN();
