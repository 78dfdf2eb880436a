#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "platform/file_handle.h"

namespace vessaro {

// Output still in the pipe when a child ends is read up to this much.
inline constexpr std::size_t exitDrainLimit = 1024 * 1024;

// Reads what a child left in its pipe, without blocking: the exit notice and the last data
// arrive in either order. Bounded, because a grandchild may hold the pipe open and keep
// writing long after the child ended. Call it after the readability handler was removed.
void drainAfterExit(platform::FileHandle& readEnd,
                    const std::function<void(std::string_view)>& relay);

}  // namespace vessaro
