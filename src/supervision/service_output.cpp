#include "supervision/service_output.h"

#include <algorithm>
#include <cstring>

namespace vessaro {
namespace {

constexpr std::string_view ellipsis = "\u2026";
constexpr std::size_t markerOverlap = alreadyRunningMarker.size() - 1;

bool isContinuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}  // namespace

void ServiceOutput::append(std::string_view decodedText) {
  if (decodedText.empty()) return;
  if (!sawAlreadyRunning_) findMarker(decodedText);
  std::size_t start = 0;
  while (true) {
    const std::size_t lineFeed = decodedText.find('\n', start);
    if (lineFeed == std::string_view::npos) {
      addToLine(decodedText.substr(start));
      return;
    }
    addToLine(decodedText.substr(start, lineFeed - start));
    endLine();
    start = lineFeed + 1;
  }
}

void ServiceOutput::findMarker(std::string_view decodedText) {
  // A marker that began in earlier appends: the kept tail followed by this text's start.
  char seam[2 * markerOverlap];
  const std::size_t head = std::min(markerOverlap, decodedText.size());
  std::memcpy(seam, markerTail_.data(), markerTail_.size());
  std::memcpy(seam + markerTail_.size(), decodedText.data(), head);
  const std::string_view joined(seam, markerTail_.size() + head);
  if (joined.find(alreadyRunningMarker) != std::string_view::npos ||
      decodedText.find(alreadyRunningMarker) != std::string_view::npos) {
    sawAlreadyRunning_ = true;
    markerTail_ = std::string();  // never needed again
    return;
  }
  if (decodedText.size() >= markerOverlap) {
    markerTail_.assign(decodedText.substr(decodedText.size() - markerOverlap));
  } else {
    markerTail_.append(decodedText);
    if (markerTail_.size() > markerOverlap) {
      markerTail_.erase(0, markerTail_.size() - markerOverlap);
    }
  }
}

void ServiceOutput::addToLine(std::string_view piece) {
  if (currentCut_ || piece.empty()) return;
  const std::size_t room = quotedLineCap - currentLine_.size();
  const std::size_t taken = std::min(room, piece.size());
  currentLine_.append(piece.substr(0, taken));
  if (taken == piece.size()) return;
  // The line goes past the cap. When the first byte left out continues a character, that
  // character's first bytes go too, so the kept beginning ends between characters.
  if (isContinuation(piece[taken])) {
    while (!currentLine_.empty() && isContinuation(currentLine_.back())) currentLine_.pop_back();
    if (!currentLine_.empty()) currentLine_.pop_back();
  }
  currentCut_ = true;
}

void ServiceOutput::endLine() {
  if (currentLine_.empty() && !currentCut_) return;  // a blank line is no piece
  if (currentCut_) currentLine_.append(ellipsis);
  // Swapping hands the line's buffer to the ring and reuses the oldest line's buffer.
  std::swap(lines_[linesEnded_ % keptLines], currentLine_);
  ++linesEnded_;
  currentLine_.clear();
  currentCut_ = false;
}

std::string ServiceOutput::lastLines() const {
  std::array<std::string_view, keptLines + 1> pieces;
  std::size_t count = 0;
  const std::size_t kept = std::min(linesEnded_, keptLines);
  for (std::size_t n = linesEnded_ - kept; n < linesEnded_; ++n) {
    pieces[count++] = lines_[n % keptLines];
  }
  std::string current;
  if (!currentLine_.empty() || currentCut_) {
    current = currentLine_;
    if (currentCut_) current.append(ellipsis);
    pieces[count++] = current;
  }
  const std::size_t first = count > keptLines ? count - keptLines : 0;
  std::string joined;
  for (std::size_t i = first; i < count; ++i) {
    if (i > first) joined.push_back('\n');
    joined.append(pieces[i]);
  }
  return joined;
}

std::size_t ServiceOutput::retainedBytes() const {
  std::size_t bytes = sizeof(*this) + markerTail_.capacity() + currentLine_.capacity();
  for (const std::string& line : lines_) bytes += line.capacity();
  return bytes;
}

}  // namespace vessaro
