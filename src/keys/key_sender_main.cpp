// vessaro-keys: presses the slide keys that the show services ask for, one command a line on
// stdin, one answer a line on stdout. Its first line says which way it found to press keys.
//
//   vessaro-keys [--check] [--uinput-path PATH]
//
// --check opens the way as at start, says the same first line and ends: 0 when ready, 1 when
// not. Vessaro's permission check asks it, so that it never says yes where no key can be sent.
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
#include "platform/posix/session_probe.h"
#include "platform/unique_fd.h"

namespace {

void noteOnStderr(std::string_view note) {
  std::fprintf(stderr, "vessaro-keys: %.*s\n", static_cast<int>(note.size()), note.data());
}

}  // namespace

int main(int argc, char** argv) {
  std::string uinputPath = vessaro::platform::uinputDevicePath;
  bool check = false;
  bool pathGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    if (argument == "--check" && !check) {
      check = true;
    } else if (argument == "--uinput-path" && !pathGiven && i + 1 < argc) {
      uinputPath = argv[++i];
      pathGiven = true;
    } else {
      std::fputs("usage: vessaro-keys [--check] [--uinput-path PATH]\n", stderr);
      return 2;
    }
  }

  if (check) {
    using vessaro::keys::UinputDevice;
    const auto facts = vessaro::platform::probeSessionWithDevice(uinputPath);
    // Made and let go at once: the device and the display connection end with the sender.
    const auto sender =
        vessaro::keys::openSender(facts, uinputPath, UinputDevice::Settling::skip, noteOnStderr);
    std::printf("%s\n", sender.firstLine().c_str());
    if (std::fflush(stdout) != 0) return 1;
    return sender.isReady() ? 0 : 1;
  }

  // A reader that went away shows as a failed write, not as the end of the program.
  ::signal(SIGPIPE, SIG_IGN);
  // The stop signals wait for the command in hand and arrive through a descriptor.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigprocmask(SIG_BLOCK, &stops, nullptr);
  const vessaro::platform::UniqueFd signals(::signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!signals.valid()) {
    std::fprintf(stderr, "vessaro-keys: cannot watch for stop signals: %s\n", std::strerror(errno));
    return 1;
  }

  const auto facts = vessaro::platform::probeSessionWithDevice(uinputPath);
  auto sender = vessaro::keys::openSender(
      facts, uinputPath, vessaro::keys::UinputDevice::Settling::wait, noteOnStderr);
  return vessaro::keys::runCommandLoop(sender, STDIN_FILENO, STDOUT_FILENO, signals.get());
}
