/*
 * Bytes from the command pipe pass through a LineReader, and each line's answer is written before
 * the next line is taken up. One poll waits for both commands and stop signals. The signals are
 * looked at again before each line of a chunk, so a stop falls between two commands and not inside
 * one.
 */
#include "keys/command_loop.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "keys/commands.h"
#include "platform/posix/write_all.h"

namespace vessaro::keys {
namespace {

// 0, or the errno of the write that failed.
int writeLine(int fd, const std::string& line) {
  return platform::posix::writeAll(fd, line + '\n');
}

bool signalPending(int signalFd) {
  pollfd signals{signalFd, POLLIN, 0};
  return ::poll(&signals, 1, 0) > 0;
}

// The default reads errno at the call, so nothing that may change it can come between the failure
// and this.
void complain(const char* what, int error = errno) {
  std::fprintf(stderr, "vessaro-keys: %s: %s\n", what, std::strerror(error));
}

}  // namespace

int runCommandLoop(Sender& sender, int in, int out, int signalFd) {
  if (const int error = writeLine(out, sender.firstLine()); error != 0) {
    complain("the answer pipe cannot be written", error);
    return 1;
  }
  LineReader reader(longestCommandLine);
  char chunk[4096];
  for (;;) {
    pollfd watched[2] = {{in, POLLIN, 0}, {signalFd, POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      complain("waiting for commands failed");
      return 1;
    }
    if (watched[1].revents != 0) return 0;
    // Tests for any event, not just POLLIN: a closed pipe may show as POLLHUP alone, and read must
    // then run to find the end.
    if (watched[0].revents == 0) continue;
    const ssize_t count = ::read(in, chunk, sizeof chunk);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count < 0) {
      complain("the command pipe cannot be read");
      return 1;
    }
    if (count == 0) {
      if (reader.holdsPartialLine()) {
        std::fputs("vessaro-keys: a last command without its line break was left unanswered\n",
                   stderr);
      }
      return 0;
    }
    // Stays -1 while the loop should go on. The visitor sets 0 for a stop or 1 for a failed write,
    // and its false makes feed drop the remaining lines.
    int status = -1;
    reader.feed({chunk, static_cast<std::size_t>(count)}, [&](const LineReader::Line& line) {
      if (signalPending(signalFd)) {
        status = 0;
      } else if (const int error = writeLine(out, sender.answer(line)); error != 0) {
        complain("the answer pipe cannot be written", error);
        status = 1;
      }
      return status < 0;
    });
    if (status >= 0) return status;
  }
}

}  // namespace vessaro::keys
