#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_desktop.h"

namespace vessaro::testing {

// The message texts of the alerts the desktop showed, in order.
inline std::vector<std::string> alertMessages(const FakeDesktop& desktop) {
  std::vector<std::string> messages;
  for (const auto& recorded : desktop.alerts) messages.push_back(recorded.alert.messageText);
  return messages;
}

// The alerts the desktop showed, as message and informative text, in order.
inline std::vector<std::pair<std::string, std::string>> alertsShown(const FakeDesktop& desktop) {
  std::vector<std::pair<std::string, std::string>> shown;
  for (const auto& recorded : desktop.alerts) {
    shown.emplace_back(recorded.alert.messageText, recorded.alert.informativeText);
  }
  return shown;
}

// How many of the alerts shown carried this message.
inline std::size_t alertCount(const FakeDesktop& desktop, const std::string& message) {
  std::size_t count = 0;
  for (const auto& recorded : desktop.alerts) count += recorded.alert.messageText == message;
  return count;
}

}  // namespace vessaro::testing
