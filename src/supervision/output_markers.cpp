#include "supervision/output_markers.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "supervision/service_output.h"
#include "supervision/service_run.h"
#include "supervision/show_control_news.h"

namespace vessaro {
namespace {

// Every marker holds one of two words; the pass looks for the words, and only where one is
// found are the markers around it compared.
constexpr std::array<std::string_view, 2> anchors = {"running", "show-control"};

struct MarkerText {
  OutputMarker marker;
  std::string_view text;
  std::size_t anchor;  // into `anchors`
  std::size_t anchorAt;
};

constexpr MarkerText marker(OutputMarker which, std::string_view text, std::size_t anchor) {
  return {which, text, anchor, text.find(anchors[anchor])};
}

constexpr std::array<MarkerText, 5> markers = {
    marker(OutputMarker::ready, readyMarker, 0),
    marker(OutputMarker::alreadyRunning, alreadyRunningMarker, 0),
    marker(OutputMarker::addressChanged, addressChangedMarker, 1),
    marker(OutputMarker::pageNotWritten, pageFailureMarker, 1),
    marker(OutputMarker::pageNotOpened, pageNotOpenedMarker, 1),
};
static_assert([] {
  for (const MarkerText& m : markers) {
    if (m.anchorAt == std::string_view::npos) return false;
  }
  return true;
}());

// The letters a position must have for a word to start there: its first, second and last.
// Plain text seldom has all three in place, so few blocks are looked at closely.
struct Sieve {
  unsigned char first, second, last;
  std::size_t lastAt;
};
constexpr Sieve sieveOf(std::string_view word) {
  return {static_cast<unsigned char>(word[0]), static_cast<unsigned char>(word[1]),
          static_cast<unsigned char>(word.back()), word.size() - 1};
}
constexpr Sieve running = sieveOf(anchors[0]);
constexpr Sieve showControl = sieveOf(anchors[1]);
constexpr std::size_t longestAnchor = std::max(anchors[0].size(), anchors[1].size());

// Adds the markers around each anchor word that starts in [from, to).
void lookClosely(std::string_view chunk, std::size_t from, std::size_t to, FoundMarkers& found) {
  for (std::size_t a = 0; a < anchors.size(); ++a) {
    const std::string_view word = anchors[a];
    const std::string_view window = chunk.substr(from, to - from + word.size() - 1);
    for (std::size_t at = window.find(word); at != std::string_view::npos;
         at = window.find(word, at + 1)) {
      const std::size_t wordAt = from + at;
      for (const MarkerText& m : markers) {
        if (m.anchor != a || found.has(m.marker) || wordAt < m.anchorAt) continue;
        if (chunk.substr(wordAt - m.anchorAt, m.text.size()) == m.text) found.add(m.marker);
      }
    }
  }
}

}  // namespace

FoundMarkers findMarkers(std::string_view chunk) {
  // A block at a time; the compiler turns the inner loop into vector instructions.
  constexpr std::size_t block = 256;
  const auto* bytes = reinterpret_cast<const unsigned char*>(chunk.data());
  FoundMarkers found;
  std::size_t start = 0;
  for (; start + block + longestAnchor - 1 <= chunk.size(); start += block) {
    const unsigned char* here = bytes + start;
    unsigned char candidate = 0;
    for (std::size_t at = 0; at < block; ++at) {
      const unsigned char* p = here + at;
      candidate |=
          static_cast<unsigned char>(((p[0] == running.first) & (p[1] == running.second) &
                                      (p[running.lastAt] == running.last)) |
                                     ((p[0] == showControl.first) & (p[1] == showControl.second) &
                                      (p[showControl.lastAt] == showControl.last)));
    }
    if (candidate != 0) lookClosely(chunk, start, start + block, found);
  }
  if (start < chunk.size()) lookClosely(chunk, start, chunk.size(), found);
  return found;
}

}  // namespace vessaro
