// Runs the import and the launch recovery on plain folders, with nothing else around them, so
// that a test can kill it (or cut the power under it) at an exact system call.
//
//   import_crash_runner import SOURCE DATA_DIR APP_SUPPORT STAMP [--cut-power MOUNT when]
//   import_crash_runner recover DATA_DIR APP_SUPPORT [--cut-power MOUNT when]
//
// `when` is `end` (right after the work returns: the moment its result would be shown) or
// `signal` (at the first SIGUSR1, which a tracer injects at the system call it chooses).
// The power cut is EXT4_IOC_SHUTDOWN with the journal flushed and dirty data dropped.
//
// Exit status: 0 done, 1 failed (the reason on stderr), 2 cancelled, 64 wrong use,
// 70 the power cut itself failed.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "import/import_transaction.h"

namespace {

constexpr unsigned long ext4Shutdown = 0x8004587D;  // EXT4_IOC_SHUTDOWN: _IOR('X', 125, __u32)
constexpr unsigned ext4ShutdownLogFlush = 1;        // EXT4_GOING_FLAGS_LOGFLUSH

// The signal handler can reach nothing else: the mount point it cuts, set before it is armed.
char cutMount[4096];

// Only system calls: safe in a signal handler.
bool cutPower(const char* mount) {
  const int fd = ::open(mount, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned flags = ext4ShutdownLogFlush;
  const bool done = ::ioctl(fd, ext4Shutdown, &flags) == 0;
  ::close(fd);
  return done;
}

extern "C" void cutPowerOnSignal(int) {
  if (!cutPower(cutMount)) _exit(70);
}

int usage() {
  std::fputs(
      "usage: import_crash_runner import SOURCE DATA_DIR APP_SUPPORT STAMP [--cut-power MOUNT "
      "end|signal]\n"
      "       import_crash_runner recover DATA_DIR APP_SUPPORT [--cut-power MOUNT end|signal]\n",
      stderr);
  return 64;
}

int report(const std::string& description, int status) {
  if (!description.empty()) std::fprintf(stderr, "%s\n", description.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string cutWhen;
  if (args.size() >= 3 && args[args.size() - 3] == "--cut-power") {
    const std::string& mount = args[args.size() - 2];
    cutWhen = args.back();
    if ((cutWhen != "end" && cutWhen != "signal") || mount.size() >= sizeof cutMount) {
      return usage();
    }
    std::memcpy(cutMount, mount.c_str(), mount.size() + 1);
    args.resize(args.size() - 3);
  }
  if (cutWhen == "signal") {
    struct sigaction action {};
    action.sa_handler = cutPowerOnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR1, &action, nullptr);
  }
  const auto atEnd = [&](int status) {
    if (cutWhen == "end" && !cutPower(cutMount)) {
      std::perror("cannot cut the power");
      return 70;
    }
    return status;
  };

  if (args.size() == 5 && args[0] == "import") {
    const vessaro::ImportPlan plan{args[1], args[2], args[3], args[4]};
    const std::atomic<bool> stop{false};
    const auto result = vessaro::runImport(plan, stop, [](const vessaro::ImportProgress&) {});
    switch (result.outcome) {
      case vessaro::ImportResult::Outcome::complete:
        return atEnd(report(result.description, 0));
      case vessaro::ImportResult::Outcome::failed:
        return atEnd(report(result.description, 1));
      case vessaro::ImportResult::Outcome::cancelled:
        return atEnd(report(result.description, 2));
    }
  }
  if (args.size() == 3 && args[0] == "recover") {
    // What a launch does: the quick undo before the services start, then the clean-up.
    if (auto failure = vessaro::restoreInterruptedImport(args[1])) {
      return atEnd(report(failure->description, 1));
    }
    if (auto failure = vessaro::clearImportLeftovers(args[1], args[2])) {
      return atEnd(report(failure->description, 1));
    }
    return atEnd(0);
  }
  return usage();
}
