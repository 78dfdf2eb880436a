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

#include "flood_text.h"
#include "supervision/chunk_feed.h"
#include "supervision/output_markers.h"
#include "supervision/service_output.h"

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

enum Text { flood, words };

// `flood`: the throughput benchmark's output. `words`: English log lines full of the words
// that the pass looks at more closely ("running", "show-control"), with no marker in them.
std::vector<std::string> chunksOf(Text text) {
  std::string all;
  if (text == flood) {
    all = floodBlock();
  } else {
    while (all.size() < (1 << 20)) {
      all += "job 17 is running; rerunning the show-control page check, show-control ok\n";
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
BENCHMARK_CAPTURE(BM_OneSubstringSearch, words, words);

}  // namespace
}  // namespace vessaro::bench

BENCHMARK_MAIN();
