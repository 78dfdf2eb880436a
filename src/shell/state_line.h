#pragma once

#include <string>
#include <string_view>

namespace vessaro {

inline constexpr std::string_view productName = "Vessaro";

// The words of the status menu's first line, after the product's name.
inline constexpr std::string_view stateStarting = "Starting\u2026";
inline constexpr std::string_view stateRunning = "Running";
inline constexpr std::string_view stateStopped = "Stopped";

inline std::string stateLine(std::string_view state) {
  std::string line(productName);
  line += " \u00B7 ";
  line += state;
  return line;
}

// The tray button looks dimmed unless the word is exactly "Running".
inline bool stateDimsButton(std::string_view state) {
  return state != stateRunning;
}

}  // namespace vessaro
