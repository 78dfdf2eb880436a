#pragma once

#include <optional>

namespace vessaro::platform {

// The user id of the process at the other end of a connected local socket, as the kernel
// recorded it at connect time; none when the system cannot tell.
std::optional<unsigned> peerUserId(int socketDescriptor);

}  // namespace vessaro::platform
