#include "supervision/chunk_feed.h"

#include "text/utf8.h"

namespace vessaro {
namespace {

constexpr std::size_t linesKept = 3;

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

void appendDecoded(ServiceOutput& output, std::string_view bytes) {
  text::lenientDecodeUtf8(bytes, [&output](std::string_view piece) { output.append(piece); });
}

}  // namespace

void appendChunk(ServiceOutput& output, std::string_view chunk, bool holdsAlreadyRunning) {
  const std::size_t firstLineFeed = chunk.find('\n');
  const std::size_t lastLines = holdsAlreadyRunning || firstLineFeed == std::string_view::npos
                                    ? std::string_view::npos
                                    : startOfLastLines(chunk, firstLineFeed);
  if (lastLines == std::string_view::npos) {
    appendDecoded(output, chunk);
  } else {
    // Both pieces end or begin right after a line feed, where decoding starts afresh: decoded
    // apart they give the same text as the chunk decoded whole, less the skipped lines.
    appendDecoded(output, chunk.substr(0, firstLineFeed + 1));
    appendDecoded(output, chunk.substr(lastLines));
  }
}

}  // namespace vessaro
