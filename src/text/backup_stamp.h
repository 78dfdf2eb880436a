#pragma once

#include <chrono>
#include <string>

namespace vessaro::text {

// The moment as an internet date-time in UTC with whole seconds, every ":" replaced by "-"
// so that it can be part of a folder name: 2024-03-05T14:07:09Z gives 2024-03-05T14-07-09Z.
// Fractions of a second are dropped, rounding towards the past (also before 1970).
std::string backupStamp(std::chrono::system_clock::time_point when);

}  // namespace vessaro::text
