#include "supervision/exit_drain.h"

#include <algorithm>

namespace vessaro {
namespace {

// Pieces of the drain are no larger than what the relay reads at a time.
constexpr std::size_t drainPieceSize = 64 * 1024;

}  // namespace

void drainAfterExit(platform::FileHandle& readEnd,
                    const std::function<void(std::string_view)>& relay) {
  std::size_t drained = 0;
  while (drained < exitDrainLimit) {
    bool atEnd = false;
    const platform::Bytes piece =
        readEnd.readAvailableNow(std::min(drainPieceSize, exitDrainLimit - drained), atEnd);
    drained += piece.size();
    relay(piece);
    if (atEnd || piece.empty()) break;
  }
}

}  // namespace vessaro
