#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>

namespace vessaro::testing {

inline void makeFifo(const std::filesystem::path& p) {
  if (::mkfifo(p.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + p.string());
}

// A socket file bound at the path; the socket itself is closed again (the file stays).
inline void makeSocketFile(const std::filesystem::path& p) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, p.c_str(), sizeof address.sun_path - 1);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  if (!bound) throw std::runtime_error("bind " + p.string());
}

// Runs `work` on a thread of its own and tells whether it returned within `limit`. Work that
// is stuck opening the pipe at `fifo` for writing (it waits for a reader) is then set free
// by opening the pipe for reading, so that a failing test ends instead of hanging.
inline bool returnsWithoutAReader(const std::filesystem::path& fifo,
                                  const std::function<void()>& work,
                                  std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto done = std::async(std::launch::async, work);
  if (done.wait_for(limit) == std::future_status::ready) return true;
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  done.wait();
  if (reader >= 0) ::close(reader);
  return false;
}

}  // namespace vessaro::testing
