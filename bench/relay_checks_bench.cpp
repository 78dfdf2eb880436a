// The relay's checks of each chunk alone, without reading or writing: the one pass for the
// markers and news lines, and what the service output keeps of the chunk. Bytes per second,
// next to one plain substring search over the same chunks for scale.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "flood_text.h"
#include "supervision/chunk_feed.h"
#include "supervision/output_markers.h"
#include "supervision/service_output.h"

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

void BM_RelayChecks(benchmark::State& state) {
  const auto chunks = chunksOf(static_cast<Text>(state.range(0)));
  ServiceOutput output;
  std::size_t next = 0;
  for (auto _ : state) {
    const std::string& chunk = chunks[next++ % chunks.size()];
    const FoundMarkers found = findMarkers(chunk);
    appendChunk(output, chunk, found.has(OutputMarker::alreadyRunning));
    benchmark::DoNotOptimize(found);
    if (found.any()) state.SkipWithError("the text holds no marker");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunkSize));
}
BENCHMARK(BM_RelayChecks)->ArgName("words")->Arg(flood)->Arg(words);

// For scale: one search for one marker that is not there.
void BM_OneSubstringSearch(benchmark::State& state) {
  const auto chunks = chunksOf(static_cast<Text>(state.range(0)));
  std::size_t next = 0;
  for (auto _ : state) {
    const std::string_view chunk = chunks[next++ % chunks.size()];
    benchmark::DoNotOptimize(chunk.find("Vessaro could not write the show-control page"));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunkSize));
}
BENCHMARK(BM_OneSubstringSearch)->ArgName("words")->Arg(flood)->Arg(words);

}  // namespace
}  // namespace vessaro::bench

BENCHMARK_MAIN();
