// Peak memory of a program that relays 1 GiB of output against one that relays 1 MiB: the
// relay must not hold on to what it has passed on. Each size runs in a fresh process (this
// program started again with --relay-child), whose peak resident size is read from /proc.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "bench_install.h"
#include "platform/task.h"
#include "support/file_handles.h"
#include "support/process_stats.h"

namespace vessaro::bench {
namespace {

int relayChild(unsigned long long bytes) {
  {
    BenchInstall run("exec " + quoted(VESSARO_BENCH_WRITER) + " flood " + std::to_string(bytes) +
                     "\n");
    run.runToEnd();
    // app.log rotates past 10 MiB and keeps five older files: together at least the newest
    // 50 MiB, or everything when there was less.
    unsigned long long kept = 0;
    for (const char* name :
         {"app.log", "app.log.1", "app.log.2", "app.log.3", "app.log.4", "app.log.5"}) {
      std::error_code missing;
      const auto size = std::filesystem::file_size(run.dataDir() / name, missing);
      if (!missing) kept += size;
    }
    if (kept > bytes || kept < std::min(bytes, 50ull << 20)) return 1;
  }
  std::cout << vessaro::testing::statusKiB("VmHWM") << "\n";
  return 0;
}

long peakOfChild(unsigned long long bytes) {
  auto task = platform::Task::create();
  task->setExecutable(std::filesystem::read_symlink("/proc/self/exe"));
  task->setArguments({"--relay-child", std::to_string(bytes)});
  auto pipe = platform::Pipe::create();
  task->setStandardOutput(pipe);
  if (!task->launch()) return -1;
  const std::string out = vessaro::testing::readToEnd(pipe->fileHandleForReading());
  return out.empty() ? -1 : std::strtol(out.c_str(), nullptr, 10);
}

void BM_RelayPeakMemory(benchmark::State& state) {
  long small = 0, large = 0;
  for (auto _ : state) {
    small = peakOfChild(1ull << 20);
    large = peakOfChild(1ull << 30);
    if (small < 0 || large < 0) state.SkipWithError("a relay child failed");
  }
  state.counters["peak_KiB_after_1MiB"] = static_cast<double>(small);
  state.counters["peak_KiB_after_1GiB"] = static_cast<double>(large);
  state.counters["difference_KiB"] = static_cast<double>(large - small);
}
BENCHMARK(BM_RelayPeakMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vessaro::bench

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--relay-child") == 0) {
    return vessaro::bench::relayChild(std::strtoull(argv[2], nullptr, 10));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
