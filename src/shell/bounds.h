#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vessaro {

using namespace std::chrono_literals;

// Waits the program sets itself, so that nothing it waits for can hold it up for ever.

// A stop request whose stop child has not answered by then is ended and reported refused.
inline constexpr std::chrono::milliseconds stopRequestBound = 20s;
// After an accepted stop, the show services get this long to end before SIGTERM, and then
// this long again before SIGKILL.
inline constexpr std::chrono::milliseconds serviceTermBound = 10s;
inline constexpr std::chrono::milliseconds serviceKillBound = 5s;
// An import waits this long after an accepted stop, then for the show services' end, up to
// the second bound.
inline constexpr std::chrono::milliseconds importDelay = 1500ms;
inline constexpr std::chrono::milliseconds importExitBound = 10s;
// An import still working after this long shows its progress, updated this often.
inline constexpr std::chrono::milliseconds importProgressDelay = 1000ms;
inline constexpr std::chrono::milliseconds importProgressRefresh = 200ms;
// A tray host may start after the program (both at login): only a tray still missing after
// this long is reported.
inline constexpr std::chrono::milliseconds missingTrayGrace = 10s;
// How often the Accessibility trust is asked for while it is missing.
inline constexpr std::chrono::milliseconds accessibilityPollInterval = 2000ms;

// Output still in the pipe when the show services end is read up to this much.
inline constexpr std::size_t exitDrainLimit = 1024 * 1024;
// app.log is rotated once it has grown to this size, keeping this many older files, and its
// name is checked this often for having been moved away, deleted or replaced.
inline constexpr std::uint64_t logRotationSize = 10 * 1024 * 1024;
inline constexpr int keptLogGenerations = 5;
inline constexpr std::chrono::milliseconds logCheckInterval = 1s;
// The stopped alert quotes lines up to this many bytes each.
inline constexpr std::size_t quotedLineCap = 4096;

}  // namespace vessaro
