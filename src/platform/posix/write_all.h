#pragma once

#include <string_view>

namespace vessaro::platform::posix {

// Writes every byte, retrying interruptions and short writes. Returns 0, or the errno of the
// write that failed.
int writeAll(int fd, std::string_view bytes);

}  // namespace vessaro::platform::posix
