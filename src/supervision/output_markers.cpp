#include "supervision/output_markers.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "supervision/service_output.h"
#include "supervision/service_run.h"
#include "supervision/show_control_news.h"

namespace vessaro {
namespace {

struct MarkerText {
  OutputMarker marker;
  std::string_view text;
};

constexpr std::array<MarkerText, 5> markers = {{
    {OutputMarker::ready, readyMarker},
    {OutputMarker::alreadyRunning, alreadyRunningMarker},
    {OutputMarker::addressChanged, addressChangedMarker},
    {OutputMarker::pageNotWritten, pageFailureMarker},
    {OutputMarker::pageNotOpened, pageNotOpenedMarker},
}};

constexpr std::size_t shortestMarker =
    std::min_element(markers.begin(), markers.end(), [](const MarkerText& a, const MarkerText& b) {
      return a.text.size() < b.text.size();
    })->text.size();

// The pass looks at two bytes (a pair) every `stride` bytes only. Any marker in the chunk is
// at least shortestMarker bytes long, so one of the pairs looked at lies wholly inside it, at
// one of its first `stride` offsets. Only where the pair is one of those is anything compared.
constexpr std::size_t stride = shortestMarker - 1;

constexpr unsigned pairAt(const unsigned char* p) {
  return static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8;
}
constexpr unsigned pairAt(std::string_view text, std::size_t at) {
  return static_cast<unsigned char>(text[at]) | static_cast<unsigned char>(text[at + 1]) << 8;
}

// Where a pair lies in a marker.
struct PairInMarker {
  unsigned pair;
  std::size_t marker;  // into `markers`
  std::size_t offset;
};

// Sorted by pair, so that the entries of a pair lie together.
constexpr auto pairsInMarkers = [] {
  std::array<PairInMarker, markers.size() * stride> pairs{};
  std::size_t count = 0;
  for (std::size_t m = 0; m < markers.size(); ++m) {
    for (std::size_t offset = 0; offset < stride; ++offset) {
      pairs[count++] = {pairAt(markers[m].text, offset), m, offset};
    }
  }
  std::sort(pairs.begin(), pairs.end(),
            [](const PairInMarker& a, const PairInMarker& b) { return a.pair < b.pair; });
  return pairs;
}();

// For each pair, one more than the index of its first entry in pairsInMarkers; 0 for a pair in
// no marker. Text touches only a small part of it (printable pairs lie in 95 runs of 95
// bytes), which stays in the first-level cache.
constexpr auto firstEntryOf = [] {
  std::array<std::uint8_t, 65536> first{};
  static_assert(pairsInMarkers.size() < 255);
  for (std::size_t i = pairsInMarkers.size(); i-- > 0;) {
    first[pairsInMarkers[i].pair] = static_cast<std::uint8_t>(i + 1);
  }
  return first;
}();

unsigned char entryOf(unsigned pair) {
  return firstEntryOf[pair];
}

// Adds the markers that hold the pair at `at`.
void lookAround(std::string_view chunk, std::size_t at, unsigned pair, FoundMarkers& found) {
  for (std::size_t i = firstEntryOf[pair] - 1u;
       i < pairsInMarkers.size() && pairsInMarkers[i].pair == pair; ++i) {
    const PairInMarker& p = pairsInMarkers[i];
    const MarkerText& m = markers[p.marker];
    if (at < p.offset || found.has(m.marker)) continue;
    // Most pairs that lead here are common in plain text: the marker's last letter rules out
    // most of them before the whole is compared.
    const std::size_t begin = at - p.offset;
    const std::size_t end = begin + m.text.size();
    if (end <= chunk.size() && chunk[end - 1] == m.text.back() &&
        chunk.substr(begin, m.text.size()) == m.text) {
      found.add(m.marker);
    }
  }
}

}  // namespace

FoundMarkers findMarkers(std::string_view chunk) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(chunk.data());
  FoundMarkers found;
  std::size_t at = 0;
  // Four pairs at a time, with one branch for the four: most pairs are in no marker.
  constexpr std::size_t group = 4 * stride;
  for (; at + group < chunk.size(); at += group) {
    const unsigned char* p = bytes + at;
    if ((entryOf(pairAt(p)) | entryOf(pairAt(p + stride)) | entryOf(pairAt(p + 2 * stride)) |
         entryOf(pairAt(p + 3 * stride))) == 0) {
      continue;
    }
    for (std::size_t i = 0; i < 4; ++i) {
      const unsigned pair = pairAt(p + i * stride);
      if (entryOf(pair) != 0) lookAround(chunk, at + i * stride, pair, found);
    }
  }
  for (; at + 1 < chunk.size(); at += stride) {
    const unsigned pair = pairAt(bytes + at);
    if (entryOf(pair) != 0) lookAround(chunk, at, pair, found);
  }
  return found;
}

}  // namespace vessaro
