/*
 * Finds a command's key by searching a small fixed table, and words the error for text that is not
 * in it.
 */
#include "keys/commands.h"

#include <array>
#include <utility>

namespace vessaro::keys {
namespace {

constexpr std::size_t quotedLength = 32;

constexpr std::array<std::pair<std::string_view, Key>, 7> commands{{
    {"next", Key::pageDown},
    {"previous", Key::pageUp},
    {"first", Key::home},
    {"last", Key::end},
    {"start", Key::f5},
    {"end", Key::escape},
    {"blank", Key::b},
}};

bool printable(char c) {
  // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
  // unsigned, they fail the second.
  return c >= 0x20 && c <= 0x7e;
}

}  // namespace

std::optional<Key> keyForCommand(std::string_view command) {
  for (const auto& [name, key] : commands) {
    if (name == command) return key;
  }
  return std::nullopt;
}

std::string unknownCommandAnswer(std::string_view line) {
  std::string quoted;
  for (char c : line) {
    // Counts the characters kept, so skipped bytes use up none of the 32.
    if (quoted.size() == quotedLength) break;
    if (printable(c)) quoted += c;
  }
  return "error Unknown command \"" + quoted + "\".";
}

}  // namespace vessaro::keys
