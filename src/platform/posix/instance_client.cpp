#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/instance_request.h"
#include "platform/posix/peer_credentials.h"
#include "platform/posix/runtime_directory.h"
#include "platform/unique_fd.h"

namespace vessaro::platform {
namespace {

InstanceAnswer failure(std::string why) {
  return {InstanceAnswer::Kind::failed, {}, std::move(why)};
}

std::string lastError() {
  return std::strerror(errno);
}

}  // namespace

InstanceAnswer askRunningInstance(const std::filesystem::path& socket, std::string_view request,
                                  std::chrono::milliseconds limit) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string name = socket.string();
  if (name.empty() || name.size() >= sizeof(address.sun_path)) {
    return failure("the socket path is empty or too long: " + name);
  }
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);

  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return failure("no socket: " + lastError());
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    // No socket file, or one that a crashed copy left behind.
    if (errno == ENOENT || errno == ECONNREFUSED) return {InstanceAnswer::Kind::notRunning, {}, {}};
    return failure("cannot reach " + name + ": " + lastError());
  }
  // Only this user's own copy is asked: another user's process on the name is not believed.
  const auto peer = peerUserId(fd.get());
  if (!peer || *peer != currentUserId()) {
    return failure("the socket " + name + " is held by another user's program");
  }
  // MSG_NOSIGNAL: a copy that goes away meanwhile must not end this one with SIGPIPE.
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t put =
        ::send(fd.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return failure("cannot send the request: " + lastError());
    sent += static_cast<std::size_t>(put);
  }

  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string line;
  while (line.empty() || line.back() != '\n') {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return failure("no answer within " + std::to_string(limit.count() / 1000) + " s");
    pollfd waiting = {fd.get(), POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return failure("cannot wait for the answer: " + lastError());
    if (ready == 0) continue;
    char buffer[256];
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failure("cannot read the answer: " + lastError());
    if (got == 0) return failure("the running copy closed the connection without an answer");
    line.append(buffer, static_cast<std::size_t>(got));
    if (line.size() > 256) return failure("the answer is not one of Vessaro's");
  }
  return {InstanceAnswer::Kind::answered, line, {}};
}

}  // namespace vessaro::platform
