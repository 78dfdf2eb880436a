#include "supervision/chunk_feed.h"

#include "supervision/service_run.h"
#include "text/utf8.h"

namespace vessaro {
namespace {

// Both markers end in this word, so one search finds every candidate of either.
constexpr std::string_view markerEnd = "running";
static_assert(readyMarker.ends_with(markerEnd) && alreadyRunningMarker.ends_with(markerEnd));

constexpr std::size_t linesKept = 3;

// The markers are ASCII, and decoding neither changes nor makes an ASCII byte, so looking at
// the raw bytes gives the same answer as looking at the decoded text.
bool containsMarker(std::string_view chunk) {
  for (std::size_t at = chunk.find(markerEnd); at != std::string_view::npos;
       at = chunk.find(markerEnd, at + 1)) {
    const std::string_view upToHere = chunk.substr(0, at + markerEnd.size());
    if (upToHere.ends_with(readyMarker) || upToHere.ends_with(alreadyRunningMarker)) return true;
  }
  return false;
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
