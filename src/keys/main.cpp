// vessaro-keys: presses the slide keys that the show services ask for, one command a line on
// stdin, one answer a line on stdout. Its first line says which way it found to press keys.
//
//   vessaro-keys [--uinput-path PATH]
//
// --uinput-path names the kernel's input device at another path than /dev/uinput.

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "keys/command_loop.h"
#include "keys/open_way.h"
#include "keys/owned_fd.h"
#include "platform/posix/session_probe.h"

int main(int argc, char** argv) {
  std::string uinputPath = vessaro::platform::uinputDevicePath;
  if (argc == 3 && std::string_view(argv[1]) == "--uinput-path") {
    uinputPath = argv[2];
  } else if (argc != 1) {
    std::fputs("usage: vessaro-keys [--uinput-path PATH]\n", stderr);
    return 2;
  }

  // A reader that went away shows as a failed write, not as the end of the program.
  ::signal(SIGPIPE, SIG_IGN);
  // The stop signals wait for the command in hand and arrive through a descriptor.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigprocmask(SIG_BLOCK, &stops, nullptr);
  const vessaro::keys::OwnedFd signals(::signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!signals.valid()) {
    std::fprintf(stderr, "vessaro-keys: cannot watch for stop signals: %s\n", std::strerror(errno));
    return 1;
  }

  const auto facts = vessaro::platform::probeSessionWithDevice(uinputPath);
  auto sender = vessaro::keys::openSender(facts, uinputPath, [](std::string_view note) {
    std::fprintf(stderr, "vessaro-keys: %.*s\n", static_cast<int>(note.size()), note.data());
  });
  return vessaro::keys::runCommandLoop(sender, STDIN_FILENO, STDOUT_FILENO, signals.get());
}
