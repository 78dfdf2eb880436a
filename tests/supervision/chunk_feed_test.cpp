/*
 * Checks appendChunk, which feeds raw output chunks into a ServiceOutput, against the answers
 * expected of the whole text. One test drives it with random chunks beside a second ServiceOutput
 * that gets the full decoded text, and compares the two after each chunk. The other uses one chunk
 * of about a thousand lines with a known answer. In both, the caller must tell appendChunk whether
 * the chunk holds the already-running marker.
 */
#include "supervision/chunk_feed.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "supervision/output_markers.h"
#include "text/utf8.h"

namespace vessaro {
namespace {

// Pieces that make the cases that matter: blank lines, markers whole and split, other
// letter cases, bytes that are not UTF-8, characters split over chunks, lines past the cap.
const std::vector<std::string> pieces = {
    "a",
    "word ",
    "\n",
    "\n\n",
    "\r\n",
    "\xff",
    "\xC3",
    "\xA9",
    "\xE2\x82",
    "\xAC",
    "caf\xC3\xA9 ",
    "already running",
    "already run",
    "ning",
    "Vessaro is running",
    "Vessaro is r",
    "unning",
    "Already running",
    "running",
    "vessaro is running",
    std::string(5000, 'x'),
    std::string(3000, 'y') + "\n",
};

std::string randomChunk(std::mt19937& random) {
  std::string chunk;
  // A count of 0 gives an empty chunk, so that case is fed too.
  const int count = std::uniform_int_distribution<int>(0, 30)(random);
  for (int i = 0; i < count; ++i) {
    chunk += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
  }
  return chunk;
}

// Against the plain way: decode the whole chunk and append it all.
TEST(AppendChunk, GivesTheAnswersOfAppendingTheWholeDecodedChunk) {
  // The fixed seed makes a failing run number repeatable with the same standard library.
  std::mt19937 random(20240305);
  for (int run = 0; run < 3000; ++run) {
    ServiceOutput reduced;
    ServiceOutput whole;
    const int chunks = std::uniform_int_distribution<int>(1, 8)(random);
    // Both outputs live through all chunks of a run, so a marker or line begun in one chunk and
    // finished in the next is compared too.
    for (int c = 0; c < chunks; ++c) {
      const std::string chunk = randomChunk(random);
      const std::string decoded = text::lenientDecodeUtf8(chunk);
      whole.append(decoded);
      // The flag comes from the raw bytes, before any decoding.
      appendChunk(reduced, chunk, findMarkers(chunk).has(OutputMarker::alreadyRunning));
      ASSERT_EQ(reduced.containsAlreadyRunning(), whole.containsAlreadyRunning())
          << "run " << run << " chunk " << c;
      ASSERT_EQ(reduced.lastLines(), whole.lastLines()) << "run " << run << " chunk " << c;
    }
  }
}

TEST(AppendChunk, ManyLinesKeepTheLastThreeAndAMarkerAmongThem) {
  std::string chunk = "rest of an earlier line\n";
  for (int i = 0; i < 1000; ++i) chunk += "line " + std::to_string(i) + "\n";
  ServiceOutput output;
  appendChunk(output, chunk, false);
  EXPECT_FALSE(output.containsAlreadyRunning());
  EXPECT_EQ(output.lastLines(), "line 997\nline 998\nline 999");

  std::string withMarker = chunk;
  // Puts the marker in mid-chunk, some 500 lines before the end, so it can't be found by looking
  // at the last three lines.
  withMarker.insert(withMarker.find("line 500"), "already running\n");
  ServiceOutput marked;
  appendChunk(marked, withMarker, true);
  EXPECT_TRUE(marked.containsAlreadyRunning());
  EXPECT_EQ(marked.lastLines(), "line 997\nline 998\nline 999");
}

}  // namespace
}  // namespace vessaro
