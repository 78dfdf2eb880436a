#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vessaro {

// The stopped alert quotes lines up to this many bytes each.
inline constexpr std::size_t quotedLineCap = 4096;

// Output that says another copy of the show services already serves.
inline constexpr std::string_view alreadyRunningMarker = "already running";

// The decoded output of one run of the show services, kept only as far as the exit handling
// needs it: whether alreadyRunningMarker ever appeared, and the last three non-empty lines.
// Memory stays bounded however much the child writes.
//
// Not synchronised: the caller serialises appends and reads.
class ServiceOutput {
 public:
  // Appends decoded text in arrival order. An append may end inside a line, inside the marker
  // or even inside a character; only everything appended, taken together, must be UTF-8.
  void append(std::string_view decodedText);

  // Whether alreadyRunningMarker (case-sensitive) occurs anywhere in everything appended,
  // also across the boundaries of appends.
  bool containsAlreadyRunning() const { return sawAlreadyRunning_; }

  // The last three non-empty lines (fewer when there are fewer), joined by "\n"; empty when
  // there is none. Lines are split at "\n" only, so a line of blanks or a lone "\r" counts.
  // The line still being written counts too. A line longer than quotedLineCap bytes keeps
  // its beginning up to the cap, cut between characters, followed by "…".
  std::string lastLines() const;

  // Bytes this object holds, itself and its buffers. Bounded whatever is appended: four lines
  // of at most quotedLineCap bytes and "…", each in a buffer of at most twice that.
  std::size_t retainedBytes() const;

 private:
  static constexpr std::size_t keptLines = 3;

  void findMarker(std::string_view decodedText);
  void addToLine(std::string_view piece);
  void endLine();

  bool sawAlreadyRunning_ = false;
  // The end of the text, one byte shorter than the marker, for a marker split over appends.
  std::string markerTail_;
  // The last complete non-empty lines, capped, as a ring: line n is at n % keptLines.
  std::array<std::string, keptLines> lines_;
  std::size_t linesEnded_ = 0;
  std::string currentLine_;  // capped, without "…"
  bool currentCut_ = false;
};

}  // namespace vessaro
