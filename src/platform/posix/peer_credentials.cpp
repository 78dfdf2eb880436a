/*
 * Asks the kernel about the other end of a socket without reading from it. Both id lookups share
 * one SO_PEERCRED query, and the hang-up test is a poll() that does not wait.
 */
#include "platform/posix/peer_credentials.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace vessaro::platform {
namespace {

std::optional<ucred> peerCredentials(int socketDescriptor) {
  struct ucred credentials = {};
  socklen_t size = sizeof credentials;
  if (socketDescriptor < 0 ||
      ::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
      size != sizeof credentials) {
    return std::nullopt;
  }
  return credentials;
}

}  // namespace

std::optional<unsigned> peerUserId(int socketDescriptor) {
  const auto credentials = peerCredentials(socketDescriptor);
  if (!credentials) return std::nullopt;
  return static_cast<unsigned>(credentials->uid);
}

std::optional<int> peerProcessId(int socketDescriptor) {
  const auto credentials = peerCredentials(socketDescriptor);
  // Linux gives pid 0 for a peer outside this process's pid namespace, so it counts as unknown.
  if (!credentials || credentials->pid <= 0) return std::nullopt;
  return static_cast<int>(credentials->pid);
}

bool peerHasHungUp(int socketDescriptor) {
  // poll() skips a negative descriptor and leaves revents at 0, which would pass for a live peer.
  if (socketDescriptor < 0) return true;
  // POLLRDHUP: the peer closed or shut down its side, even while data it sent is still unread.
  pollfd state = {socketDescriptor, POLLRDHUP, 0};
  int ready;
  do {
    ready = ::poll(&state, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return true;
  return (state.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace vessaro::platform
