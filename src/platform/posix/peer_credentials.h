#pragma once

#include <optional>

namespace vessaro::platform {

// The user id of the process at the other end of a connected local socket, as the kernel
// recorded it at connect time; none when the system cannot tell.
std::optional<unsigned> peerUserId(int socketDescriptor);

// The process id recorded the same way (for a client: the process that listens).
std::optional<int> peerProcessId(int socketDescriptor);

// Whether the other end of a connected socket has hung up or can no longer be reached, without
// reading anything from it. A descriptor that is not valid counts as hung up.
bool peerHasHungUp(int socketDescriptor);

}  // namespace vessaro::platform
