/*
 * Cuts chunks at line breaks and carries an unfinished line over to the next call in pending_.
 */
#include "keys/line_reader.h"

namespace vessaro::keys {

bool LineReader::feed(std::string_view chunk, const Visitor& visit) {
  while (!chunk.empty()) {
    const auto end = chunk.find('\n');
    const auto piece = chunk.substr(0, end);
    if (!overlong_) {
      // Lets in one byte beyond the limit to tell a full line from a longer one: with a limit of
      // 64, a 65th byte marks the line overlong.
      const auto room = longest_ + 1 - pending_.size();
      pending_.append(piece.substr(0, room));
      if (pending_.size() > longest_) {
        overlong_ = true;
        pending_.resize(longest_);
      }
    }
    if (end == std::string_view::npos) return true;
    // A view into pending_, so the visitor may not keep it after returning.
    std::string_view text = pending_;
    if (!overlong_ && !text.empty() && text.back() == '\r') text.remove_suffix(1);
    const bool goOn = visit(Line{text, overlong_});
    pending_.clear();
    overlong_ = false;
    if (!goOn) return false;
    chunk.remove_prefix(end + 1);
  }
  return true;
}

}  // namespace vessaro::keys
