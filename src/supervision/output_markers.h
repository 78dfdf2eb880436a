#pragma once

#include <cstdint>
#include <string_view>

namespace vessaro {

// The texts the relay looks for in each chunk of the show services' output, matched
// case-sensitively as plain substrings of the chunk alone.
enum class OutputMarker : std::uint8_t {
  ready,           // readyMarker: the services serve
  alreadyRunning,  // alreadyRunningMarker: another copy serves
  addressChanged,  // addressChangedMarker: they serve at a new address
  pageNotWritten,  // pageFailureMarker: the show-control page could not be written
  pageNotOpened,   // pageNotOpenedMarker: the page could not be opened in a browser
};

// Which markers a chunk holds.
class FoundMarkers {
 public:
  bool has(OutputMarker marker) const { return (bits_ & bit(marker)) != 0; }
  bool any() const { return bits_ != 0; }
  // The chunk says that someone serves.
  bool announces() const { return has(OutputMarker::ready) || has(OutputMarker::alreadyRunning); }
  void add(OutputMarker marker) { bits_ |= bit(marker); }

 private:
  static std::uint8_t bit(OutputMarker marker) {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(marker));
  }
  std::uint8_t bits_ = 0;
};

// Every byte of the output passes here: one pass over the chunk finds all markers at once,
// without allocating. The markers are ASCII, and decoding neither changes nor makes an ASCII
// byte, so the raw bytes give the same answer as the decoded chunk.
FoundMarkers findMarkers(std::string_view chunk);

}  // namespace vessaro
