// Lenient UTF-8 decoding of one relay chunk (64 KiB) of typical and hostile output.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "text/utf8.h"

namespace {

// Builds three kinds of input of the same size, plain ASCII, mixed scripts and random bytes, and
// times the decoder on each through one shared loop.
constexpr std::size_t chunkSize = 64 << 10;

// Repeats the text until the size is reached, then cuts off the excess. The text must not be
// empty, or the loop would never end.
std::string repeatedTo(std::string_view text, std::size_t size) {
  std::string chunk;
  while (chunk.size() < size) chunk += text;
  chunk.resize(size);  // may end inside a character, as a real chunk can
  return chunk;
}

std::string asciiChunk() {
  return repeatedTo("2024-03-05T14:07:09Z info show services: request served in 3 ms\n", chunkSize);
}

std::string mixedChunk() {
  return repeatedTo(
      "Gr\u00fc\u00dfe aus K\u00f6ln \u2013 caf\u00e9, na\u00efve, sm\u00f8rrebr\u00f8d, "
      "\u017c\u00f3\u0142w.\n"
      "\u6771\u4eac\u306e\u5929\u6c17\u306f\u6674\u308c\u3067\u3059\u3002"
      "\u4e2d\u6587\u6587\u672c\u6d4b\u8bd5\u3002\ud55c\uad6d\uc5b4\n"
      "Slide 12 of 40 \u00b7 presenter \u2192 next \U0001F600\n",
      chunkSize);
}

std::string randomChunk() {
  // The fixed seed gives the same bytes on every run, so results can be compared; the cast below
  // keeps the low eight bits of each draw.
  std::mt19937_64 rng(64);
  std::string chunk(chunkSize, '\0');
  for (char& byte : chunk) byte = static_cast<char>(rng());
  return chunk;
}

void decode(benchmark::State& state, const std::string& chunk) {
  for (auto _ : state) {
    std::string decoded = vessaro::text::lenientDecodeUtf8(chunk);
    // Marks the result as used, so the compiler cannot drop the decoding.
    benchmark::DoNotOptimize(decoded.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunk.size()));
}

void BM_DecodeAscii(benchmark::State& state) {
  decode(state, asciiChunk());
}
void BM_DecodeMixedText(benchmark::State& state) {
  decode(state, mixedChunk());
}
void BM_DecodeRandomBytes(benchmark::State& state) {
  decode(state, randomChunk());
}

BENCHMARK(BM_DecodeAscii);
BENCHMARK(BM_DecodeMixedText);
BENCHMARK(BM_DecodeRandomBytes);

}  // namespace

BENCHMARK_MAIN();
