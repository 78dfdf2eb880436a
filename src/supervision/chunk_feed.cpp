#include "supervision/chunk_feed.h"

#include "supervision/service_run.h"
#include "text/utf8.h"

namespace vessaro {
namespace {

// Both markers end in this word, so one search finds every candidate of either.
constexpr std::string_view markerEnd = "running";
static_assert(readyMarker.ends_with(markerEnd) && alreadyRunningMarker.ends_with(markerEnd));

constexpr std::size_t linesKept = 3;

// Whether "running" ends a marker at `at`.
bool endsMarker(std::string_view chunk, std::size_t at) {
  const std::string_view upToHere = chunk.substr(0, at + markerEnd.size());
  return upToHere.ends_with(readyMarker) || upToHere.ends_with(alreadyRunningMarker);
}

// Whether a marker ends with a "running" that starts in [from, to).
bool markerStartsIn(std::string_view chunk, std::size_t from, std::size_t to) {
  const std::string_view window = chunk.substr(from, to - from + markerEnd.size() - 1);
  for (std::size_t at = window.find(markerEnd); at != std::string_view::npos;
       at = window.find(markerEnd, at + 1)) {
    if (endsMarker(chunk, from + at)) return true;
  }
  return false;
}

// Every byte of the output passes here, so the search goes a block at a time: a block is
// looked at closely only when some position in it has the first, second and last letter of
// "running" in place, which plain text seldom has. The compiler turns the inner loop into
// vector instructions. The markers are ASCII, and decoding neither changes nor makes an ASCII
// byte, so looking at the raw bytes gives the same answer as looking at the decoded text.
bool containsMarker(std::string_view chunk) {
  constexpr std::size_t block = 256;
  constexpr std::size_t last = markerEnd.size() - 1;
  constexpr unsigned char first = markerEnd[0], second = markerEnd[1], final = markerEnd[last];
  const auto* bytes = reinterpret_cast<const unsigned char*>(chunk.data());
  std::size_t start = 0;
  for (; start + block + last <= chunk.size(); start += block) {
    const unsigned char* here = bytes + start;
    unsigned char candidate = 0;
    for (std::size_t at = 0; at < block; ++at) {
      candidate |= static_cast<unsigned char>((here[at] == first) & (here[at + 1] == second) &
                                              (here[at + last] == final));
    }
    if (candidate != 0 && markerStartsIn(chunk, start, start + block)) return true;
  }
  return start < chunk.size() && markerStartsIn(chunk, start, chunk.size());
}

// Where the chunk's last `linesKept` non-empty whole lines begin, counting only lines that
// begin after `from`; npos when there are fewer. The unfinished line after them comes along.
std::size_t startOfLastLines(std::string_view chunk, std::size_t from) {
  std::size_t lineEnd = chunk.rfind('\n');
  std::size_t found = 0;
  while (lineEnd != std::string_view::npos && lineEnd > from) {
    const std::size_t previous = chunk.rfind('\n', lineEnd - 1);  // at `from` at the latest
    if (lineEnd > previous + 1 && ++found == linesKept) return previous + 1;
    lineEnd = previous;
  }
  return std::string_view::npos;
}

}  // namespace

bool appendChunk(ServiceOutput& output, std::string_view chunk) {
  const bool announces = containsMarker(chunk);
  const std::size_t firstLineFeed = chunk.find('\n');
  const std::size_t lastLines = announces || firstLineFeed == std::string_view::npos
                                    ? std::string_view::npos
                                    : startOfLastLines(chunk, firstLineFeed);
  if (lastLines == std::string_view::npos) {
    output.append(text::lenientDecodeUtf8(chunk));
  } else {
    // Both pieces end or begin right after a line feed, where decoding starts afresh: decoded
    // apart they give the same text as the chunk decoded whole, less the skipped lines.
    output.append(text::lenientDecodeUtf8(chunk.substr(0, firstLineFeed + 1)));
    output.append(text::lenientDecodeUtf8(chunk.substr(lastLines)));
  }
  return announces;
}

}  // namespace vessaro
