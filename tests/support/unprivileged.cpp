/*
 * Runs an operation in a forked child that has dropped root, passing the result back as the exit
 * status, and hands files over to the same unprivileged user.
 */
#include "support/unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace vessaro::testing {

int runAsUnprivilegedUser(const std::function<int()>& operation) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    const gid_t group = unprivilegedUserId;
    // The groups go first, because after setuid the process no longer has the right to change
    // them.
    if (::setgroups(1, &group) != 0 || ::setgid(unprivilegedUserId) != 0 ||
        ::setuid(unprivilegedUserId) != 0 || ::getuid() != unprivilegedUserId) {
      ::_exit(255);
    }
    int status = 255;
    try {
      status = operation();
    } catch (...) {
    }
    ::_exit(status);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  // 255 stands for failure, so an operation that throws or returns 255 also answers -1. Only eight
  // bits of the status arrive: 256 would come back as 0.
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

void giveToUnprivilegedUser(const char* path) {
  if (::lchown(path, unprivilegedUserId, unprivilegedUserId) != 0) {
    throw std::runtime_error(std::string("cannot give away ") + path);
  }
}

}  // namespace vessaro::testing
