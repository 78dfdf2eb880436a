// The relay's checks of each chunk alone, without reading or writing: the one pass for the
// markers and news lines, and what the service output keeps of the chunk. Bytes per second,
// next to one plain substring search over the same chunks for scale.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "supervision/chunk_feed.h"
#include "supervision/output_markers.h"
#include "supervision/service_output.h"
#include "support/flood_text.h"

// Every allocation of the program is counted, to show that the checks make none.
namespace {
std::atomic<long> allocations{0};
}  // namespace

// GCC takes the malloc and free of a replaced operator new and delete for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace vessaro::bench {
namespace {

// What the relay reads at a time at full speed.
constexpr std::size_t chunkSize = 256 << 10;

enum Text { flood, logLines, words };

// `flood`: the throughput benchmark's output. `logLines`: a server's request log, English
// words and numbers. `words`: lines full of the words of the markers, cut short of them.
std::vector<std::string> chunksOf(Text text) {
  std::string all;
  if (text == flood) {
    all = testing::floodBlock();
  } else if (text == logLines) {
    for (int n = 0; all.size() < (1 << 20); ++n) {
      all += "2027-01-03T14:07:" + std::to_string(10 + n % 50) + ".123Z info GET /api/slides/" +
             std::to_string(n % 97) + " 200 in 3." + std::to_string(n % 10) +
             " ms from the phone at 192.168.1." + std::to_string(n % 250) +
             ", session live, the show goes on\n";
    }
  } else {
    while (all.size() < (1 << 20)) {
      all +=
          "job 17 is running; already runnin, Vessaro is ready, the show-control page, "
          "Vessaro could not reach the show-control address\n";
    }
  }
  std::vector<std::string> chunks;
  for (std::size_t at = 0; at + chunkSize <= all.size(); at += chunkSize) {
    chunks.push_back(all.substr(at, chunkSize));
  }
  return chunks;
}

void BM_RelayChecks(benchmark::State& state, Text text) {
  const auto chunks = chunksOf(text);
  ServiceOutput output;
  std::size_t next = 0;
  long allocated = 0;
  for (auto _ : state) {
    const std::string& chunk = chunks[next++ % chunks.size()];
    const long before = allocations.load(std::memory_order_relaxed);
    const FoundMarkers found = findMarkers(chunk);
    appendChunk(output, chunk, found.has(OutputMarker::alreadyRunning));
    // The first chunks grow the output's line buffers; after that nothing is allocated.
    if (next > chunks.size()) allocated += allocations.load(std::memory_order_relaxed) - before;
    benchmark::DoNotOptimize(found);
    if (found.any()) state.SkipWithError("the text holds no marker");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunkSize));
  state.counters["allocations_per_chunk"] =
      static_cast<double>(allocated) / static_cast<double>(state.iterations());
}
BENCHMARK_CAPTURE(BM_RelayChecks, flood, flood);
BENCHMARK_CAPTURE(BM_RelayChecks, logLines, logLines);
BENCHMARK_CAPTURE(BM_RelayChecks, words, words);

// For scale: one search for one marker that is not there.
void BM_OneSubstringSearch(benchmark::State& state, Text text) {
  const auto chunks = chunksOf(text);
  std::size_t next = 0;
  for (auto _ : state) {
    const std::string_view chunk = chunks[next++ % chunks.size()];
    benchmark::DoNotOptimize(chunk.find("Vessaro could not write the show-control page"));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunkSize));
}
BENCHMARK_CAPTURE(BM_OneSubstringSearch, flood, flood);
BENCHMARK_CAPTURE(BM_OneSubstringSearch, logLines, logLines);
BENCHMARK_CAPTURE(BM_OneSubstringSearch, words, words);

}  // namespace
}  // namespace vessaro::bench

BENCHMARK_MAIN();
