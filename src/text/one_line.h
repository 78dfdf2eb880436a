#pragma once

#include <string>
#include <string_view>

namespace vessaro::text {

// Text from outside (a value from the environment, a child's output) made fit for one line of
// a message: each control character (below 0x20, and DEL) becomes '?', every other byte stays.
std::string oneLine(std::string_view text);

}  // namespace vessaro::text
