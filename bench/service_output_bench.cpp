// Appending relay chunks (64 KiB) of log-like text to the bounded service output.
#include <benchmark/benchmark.h>

#include <string>

#include "supervision/service_output.h"

namespace {

constexpr std::size_t chunkSize = 64 << 10;

std::string logChunk(std::size_t lineLength) {
  std::string chunk;
  std::size_t number = 0;
  while (chunk.size() < chunkSize) {
    std::string line = "2024-03-05T14:07:09Z info request " + std::to_string(number++) +
                       " served \u2013 r\u00e9sum\u00e9 ";
    line.resize(lineLength - 1, 'x');
    chunk += line + "\n";
  }
  chunk.resize(chunkSize);
  return chunk;
}

void BM_AppendLogLines(benchmark::State& state) {
  const std::string chunk = logChunk(static_cast<std::size_t>(state.range(0)));
  vessaro::ServiceOutput output;
  for (auto _ : state) {
    output.append(chunk);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunk.size()));
  state.counters["retainedBytes"] = static_cast<double>(output.retainedBytes());
}

// Line lengths: short log lines, long lines, and one line longer than the chunk.
BENCHMARK(BM_AppendLogLines)->Arg(80)->Arg(1000)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
