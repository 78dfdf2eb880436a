/*
 * The product's name and the words for the show services' states, as compile-time constants.
 */
#pragma once

#include <string_view>

namespace vessaro {

inline constexpr std::string_view stateStarting = "Starting\u2026";
inline constexpr std::string_view stateRunning = "Running";
inline constexpr std::string_view stateStopped = "Stopped";

inline constexpr std::string_view productName = "Vessaro";

}  // namespace vessaro
