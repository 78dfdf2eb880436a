#include "platform/posix/peer_credentials.h"

#include <sys/socket.h>

namespace vessaro::platform {

std::optional<unsigned> peerUserId(int socketDescriptor) {
  struct ucred credentials = {};
  socklen_t size = sizeof credentials;
  if (socketDescriptor < 0 ||
      ::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
      size != sizeof credentials) {
    return std::nullopt;
  }
  return static_cast<unsigned>(credentials.uid);
}

}  // namespace vessaro::platform
