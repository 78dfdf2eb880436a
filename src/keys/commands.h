#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "keys/key_way.h"

namespace vessaro::keys {

// The longest command line that is read as a command; longer ones are unknown.
inline constexpr std::size_t longestCommandLine = 64;

// next, previous, first, last, start, end, blank: the key each command presses, or none for
// anything else (matched exactly: no spaces, no other case).
std::optional<Key> keyForCommand(std::string_view command);

// The answer to a line that is no command: it quotes at most 32 of its printable characters,
// so that no control character or byte of a broken encoding reaches the answer line.
std::string unknownCommandAnswer(std::string_view line);

}  // namespace vessaro::keys
