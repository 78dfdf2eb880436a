#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vessaro::text {

// Decodes bytes as UTF-8 and returns valid UTF-8. Each maximal ill-formed subpart (the
// longest start of a sequence that could still have become a character, or else one byte)
// becomes one U+FFFD, the same result as a non-fatal TextDecoder in a browser or Node.
// Never fails. A byte order mark is kept as U+FEFF, not stripped.
std::string lenientDecodeUtf8(std::string_view bytes);

// The same text handed to `piece` in order, in pieces (runs of the input and U+FFFD), for a
// caller that keeps only some of it: nothing is allocated.
void lenientDecodeUtf8(std::string_view bytes, const std::function<void(std::string_view)>& piece);

}  // namespace vessaro::text
