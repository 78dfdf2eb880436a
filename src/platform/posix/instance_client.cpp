#include "platform/instance_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/deadline_wait.h"
#include "platform/posix/instance_mark.h"
#include "platform/posix/peer_credentials.h"
#include "platform/posix/runtime_directory.h"
#include "platform/unique_fd.h"

namespace vessaro::platform {

using instance::InstanceAnswer;
using posix::millisecondsLeft;
using posix::Wait;

namespace {

using Clock = std::chrono::steady_clock;

InstanceAnswer answer(InstanceAnswer::Kind kind, std::string why) {
  return {kind, {}, std::move(why), std::nullopt};
}

std::string lastError() {
  return std::strerror(errno);
}

std::string seconds(std::chrono::milliseconds span) {
  return std::to_string((span.count() + 999) / 1000) + " s";
}

enum class Io { done, timedOut, closed, failed };

// MSG_NOSIGNAL: a copy that goes away meanwhile must not end this one with SIGPIPE.
Io sendAll(int fd, std::string_view text, Clock::time_point deadline) {
  for (std::size_t sent = 0; sent < text.size();) {
    const ssize_t put = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (put >= 0) {
      sent += static_cast<std::size_t>(put);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EPIPE || errno == ECONNRESET) return Io::closed;
    if (errno != EAGAIN) return Io::failed;
    const Wait waited = posix::waitForDescriptor(fd, POLLOUT, deadline);
    if (waited != Wait::ready) return waited == Wait::timedOut ? Io::timedOut : Io::failed;
  }
  return Io::done;
}

// Reads one line, with its newline, into `line`.
Io readLine(int fd, std::string& line, Clock::time_point deadline) {
  line.clear();
  while (line.empty() || line.back() != '\n') {
    const Wait waited = posix::waitForDescriptor(fd, POLLIN, deadline);
    if (waited != Wait::ready) return waited == Wait::timedOut ? Io::timedOut : Io::failed;
    char byte;  // one at a time: a line is short, and nothing after it is taken
    const ssize_t got = ::recv(fd, &byte, 1, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0 && errno == ECONNRESET) return Io::closed;
    if (got < 0) return Io::failed;
    if (got == 0) return Io::closed;
    line.push_back(byte);
    if (line.size() > 256) return Io::failed;
  }
  return Io::done;
}

enum class Connect { connected, notRunning, queueFull, failed };

// A local socket whose listener is stopped accepts connections only until its queue is full;
// then a connect would block until the listener runs again, so it is tried again until the
// deadline instead.
Connect connectBounded(int fd, const sockaddr_un& address, Clock::time_point deadline) {
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
      return Connect::connected;
    }
    switch (errno) {
      case EINTR:
        continue;
      case ENOENT:
      case ECONNREFUSED:  // no socket file, or one that a crashed copy left behind
        return Connect::notRunning;
      case EINPROGRESS: {
        if (posix::waitForDescriptor(fd, POLLOUT, deadline) != Wait::ready)
          return Connect::queueFull;
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return Connect::failed;
        if (error == 0) return Connect::connected;
        errno = error;
        return error == ECONNREFUSED ? Connect::notRunning : Connect::failed;
      }
      case EAGAIN: {
        const int left = millisecondsLeft(deadline);
        if (left == 0) return Connect::queueFull;
        ::poll(nullptr, 0, left < 20 ? left : 20);
        continue;
      }
      default:
        return Connect::failed;
    }
  }
}

}  // namespace

InstanceAnswer askRunningInstance(const std::filesystem::path& socket, std::string_view request,
                                  std::chrono::milliseconds answerBound) {
  using Kind = InstanceAnswer::Kind;
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string name = socket.string();
  if (name.empty() || name.size() >= sizeof(address.sun_path)) {
    return answer(Kind::failed, "the socket path is empty or too long: " + name);
  }
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);

  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return answer(Kind::failed, "no socket: " + lastError());
  const auto readyDeadline = Clock::now() + instance::readyBound;
  const std::string noReady = "did not answer within " + seconds(instance::readyBound);

  switch (connectBounded(fd.get(), address, readyDeadline)) {
    case Connect::connected:
      break;
    case Connect::notRunning:
      return answer(Kind::notRunning, {});
    case Connect::queueFull: {
      auto result =
          answer(Kind::noAnswer, "took no connection within " + seconds(instance::readyBound));
      result.processId = instanceMarkHolder(instance::instanceMarkPath(socket));
      return result;
    }
    case Connect::failed:
      return answer(Kind::failed, "cannot reach " + name + ": " + lastError());
  }
  // Only this user's own copy is asked: another user's process on the name is not believed.
  const auto peer = peerUserId(fd.get());
  if (!peer || *peer != currentUserId()) {
    return answer(Kind::failed, "the socket " + name + " is held by another user's program");
  }
  const auto processId = peerProcessId(fd.get());
  const auto withProcess = [&](InstanceAnswer result) {
    result.processId = processId;
    return result;
  };

  std::string line;
  const auto early = [&](Io outcome) {
    switch (outcome) {
      case Io::timedOut:
        return withProcess(answer(Kind::noAnswer, noReady));
      case Io::closed:
        return withProcess(answer(Kind::noAnswer, "closed the connection without an answer"));
      default:
        return withProcess(answer(Kind::noAnswer, "could not be asked: " + lastError()));
    }
  };
  if (const Io sent = sendAll(fd.get(), request, readyDeadline); sent != Io::done) {
    return early(sent);
  }
  if (const Io read = readLine(fd.get(), line, readyDeadline); read != Io::done) {
    return early(read);
  }
  if (line != instance::readyAnswer) {
    return withProcess(answer(Kind::noAnswer, "gave an answer this version does not know"));
  }
  // From here on the running copy may act: wait as long as acting may take.
  if (const Io sent = sendAll(fd.get(), instance::goRequest, Clock::now() + instance::readyBound);
      sent != Io::done) {
    return early(sent);
  }
  switch (readLine(fd.get(), line, Clock::now() + answerBound)) {
    case Io::done:
      return withProcess({Kind::answered, line, {}, std::nullopt});
    case Io::timedOut:
      return withProcess(answer(
          Kind::noDecision, "took the request but gave no answer within " + seconds(answerBound)));
    case Io::closed:
      // A copy drops a request whose "go" came too late, without acting on it.
      return withProcess(answer(Kind::noAnswer, "closed the connection without an answer"));
    case Io::failed:
      break;
  }
  return withProcess(answer(Kind::noDecision, "its answer could not be read: " + lastError()));
}

}  // namespace vessaro::platform
