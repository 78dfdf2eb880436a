#include "platform/unique_fd.h"

#include <unistd.h>

namespace vessaro::platform {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) {
    // Linux releases the descriptor even when close() reports EINTR, so it is never retried:
    // a retry could close a descriptor that another thread has opened in the meantime.
    ::close(fd_);
  }
  fd_ = fd;
}

}  // namespace vessaro::platform
