#include "supervision/output_markers.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace vessaro {
namespace {

const std::vector<std::pair<OutputMarker, std::string>> markerTexts = {
    {OutputMarker::ready, "Vessaro is running"},
    {OutputMarker::alreadyRunning, "already running"},
    {OutputMarker::addressChanged, "The show-control address changed"},
    {OutputMarker::pageNotWritten, "Vessaro could not write the show-control page"},
    {OutputMarker::pageNotOpened, "Vessaro could not open the show-control page"},
};

std::vector<OutputMarker> foundIn(std::string_view chunk) {
  const FoundMarkers found = findMarkers(chunk);
  std::vector<OutputMarker> list;
  for (const auto& [marker, text] : markerTexts) {
    if (found.has(marker)) list.push_back(marker);
  }
  return list;
}

// The pass looks at a pair of bytes every few bytes only: each marker counts at every offset,
// also at the very start and end of the chunk, and a marker with its last letter changed
// does not.
TEST(FindMarkers, FindsEachMarkerAtEveryOffsetAndNothingElse) {
  for (const auto& [marker, text] : markerTexts) {
    for (const std::size_t tail : {0, 1, 300}) {
      for (std::size_t offset = 0; offset < 600; ++offset) {
        std::string chunk(offset, '.');
        chunk += text + std::string(tail, '.');
        EXPECT_EQ(foundIn(chunk), std::vector<OutputMarker>{marker})
            << text << " at " << offset << ", tail " << tail;
        chunk[offset + text.size() - 1] ^= 0x20;  // another letter case
        EXPECT_TRUE(foundIn(chunk).empty()) << text << " at " << offset << ", tail " << tail;
      }
    }
  }
}

// Text full of the markers' words and pairs, and of markers cut short, holds no marker.
TEST(FindMarkers, WordsAndMarkersCutShortAreNoMarkers) {
  std::string chunk;
  while (chunk.size() < 200000) {
    chunk +=
        "running show-control is running rerunning The show-control addres\n"
        "Vessaro could not write the show-control pag already runnin Vessaro is runnin\n";
  }
  EXPECT_TRUE(foundIn(chunk).empty());
  EXPECT_FALSE(findMarkers("").any());
  // A marker the chunk ends inside is not in it.
  EXPECT_TRUE(foundIn(chunk + "Vessaro is runnin").empty());
  EXPECT_EQ(foundIn(chunk + "Vessaro is running"), std::vector<OutputMarker>{OutputMarker::ready});
}

// Against a plain search for each marker, on chunks of every size made of markers whole,
// cut, in other letter cases, bytes that are not UTF-8 and filler.
TEST(FindMarkers, AgreesWithAPlainSearch) {
  const std::vector<std::string> pieces = {"a",
                                           "\n",
                                           "\xff",
                                           "\xE2\x82",
                                           std::string(40, 'x'),
                                           std::string(300, 'y'),
                                           "running",
                                           "show-control",
                                           "already running",
                                           "already run",
                                           "ning",
                                           "Already running",
                                           "Vessaro is running",
                                           "Vessaro is r",
                                           "vessaro is running",
                                           "Vessaro is already running",
                                           "The show-control address changed",
                                           "The show-control address",
                                           "the show-control address changed",
                                           "Vessaro could not write the show-control page",
                                           "Vessaro could not open the show-control page",
                                           "Vessaro could not open the show-control",
                                           " page"};
  std::mt19937 random(27);
  for (int run = 0; run < 5000; ++run) {
    std::string chunk;
    const int count = std::uniform_int_distribution<int>(0, 40)(random);
    for (int i = 0; i < count; ++i) {
      chunk += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
    }
    const FoundMarkers found = findMarkers(chunk);
    bool announces = false;
    for (const auto& [marker, text] : markerTexts) {
      const bool holds = chunk.find(text) != std::string::npos;
      ASSERT_EQ(found.has(marker), holds) << text << " in run " << run << ": " << chunk;
      if (marker == OutputMarker::ready || marker == OutputMarker::alreadyRunning) {
        announces = announces || holds;
      }
    }
    ASSERT_EQ(found.announces(), announces);
  }
}

}  // namespace
}  // namespace vessaro
