#pragma once

#include <optional>
#include <string>

namespace vessaro::platform::qt {

// Why the program has no display to show itself on, checked before the application object is
// made: none when a display is named, or when the Qt platform asked for needs none (offscreen,
// vnc, ...). Qt itself would end the program with an abort instead.
std::optional<std::string> missingDisplay();

// While it lives, a display that Qt cannot open ends the program with one line on standard
// error and status 1, in place of Qt's abort. Qt's own warnings still show before it.
class DisplayFailureGuard {
 public:
  DisplayFailureGuard();
  ~DisplayFailureGuard();
  DisplayFailureGuard(const DisplayFailureGuard&) = delete;
  DisplayFailureGuard& operator=(const DisplayFailureGuard&) = delete;
};

}  // namespace vessaro::platform::qt
