/*
 * Cuts one marked line out of raw output, bounded and decoded, and adds advice when it reports an
 * unwritten page.
 */
#include "supervision/show_control_news.h"

#include <algorithm>

#include "supervision/service_output.h"
#include "text/utf8.h"

namespace vessaro {

std::optional<std::string> lineFrom(std::string_view output, std::string_view marker) {
  const std::size_t begin = output.find(marker);
  if (begin == std::string_view::npos) return std::nullopt;
  std::string_view line = output.substr(begin);
  // A missing line break gives npos, the largest value, so the cap, counted in bytes before
  // decoding, then decides.
  line = line.substr(0, std::min({line.find('\n'), line.find('\r'), quotedLineCap}));
  return text::lenientDecodeUtf8(line);
}

std::string pageNotWrittenText(const std::string& line) {
  return line +
         " Make one of these folders yours and writable, then choose Open Show Control again.";
}

}  // namespace vessaro
