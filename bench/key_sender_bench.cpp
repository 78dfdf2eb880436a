// The key sender on a private X display (Xvfb): the time from a command written to its answer
// read (the press and release handed to the X server through XTest), and the sender's resident
// memory after those presses (current and peak, from /proc). Goal: under 5 MB resident.
// Also the permission check's question to the sender (`vessaro-keys --check`, started, read and
// reaped as the desktop does it on its main thread): a few milliseconds at most.
#include <benchmark/benchmark.h>

#include <string>

#include "keys/sender_process.h"
#include "keys/virtual_display.h"
#include "platform/posix/key_sender_check.h"
#include "support/process_stats.h"

namespace vessaro::bench {
namespace {

using keys::testing::ChildProgram;
using keys::testing::VirtualDisplay;

void BM_KeySenderCommandToAnswer(benchmark::State& state) {
  std::string whyNot;
  const auto display = VirtualDisplay::start(whyNot);
  if (!display) {
    state.SkipWithError(whyNot.c_str());
    return;
  }
  ChildProgram sender({keys::testing::senderArguments(keys::testing::noDevice),
                       {"XDG_SESSION_TYPE=x11", "DISPLAY=" + display->name()},
                       std::nullopt});
  if (sender.readLine() != "ready xtest") {
    state.SkipWithError("the sender found no way to press keys");
    return;
  }
  const char* commands[] = {"next\n", "previous\n"};
  int i = 0;
  for (auto _ : state) {
    sender.write(commands[i++ % 2]);
    if (sender.readLine() != "ok") {
      state.SkipWithError("a command was not answered ok");
      return;
    }
  }
  state.counters["sender_rss_KiB"] =
      static_cast<double>(vessaro::testing::statusKiB("VmRSS", sender.pid()));
  state.counters["sender_peak_rss_KiB"] =
      static_cast<double>(vessaro::testing::statusKiB("VmHWM", sender.pid()));
}
BENCHMARK(BM_KeySenderCommandToAnswer)->Iterations(10000)->Unit(benchmark::kMicrosecond);

// 0: X11 on the private display (ready xtest); 1: Wayland with a device from which no key
// device can be made (/dev/null); 2: no display.
void BM_PermissionCheckAsksTheSender(benchmark::State& state) {
  std::string whyNot;
  const auto display = VirtualDisplay::start(whyNot);
  if (!display) {
    state.SkipWithError(whyNot.c_str());
    return;
  }
  platform::posix::KeySenderQuestion question{VESSARO_KEY_SENDER, keys::testing::noDevice, {}};
  const bool expected = state.range(0) == 0;
  switch (state.range(0)) {
    case 0:
      question.facts = {"x11", "", display->name(), false};
      break;
    case 1:
      question.facts = {"wayland", "wayland-0", "", true};
      question.uinputPath = "/dev/null";
      break;
    default:
      break;
  }
  for (auto _ : state) {
    if (platform::posix::askKeySender(question).ready != expected) {
      state.SkipWithError("the sender gave another answer than expected");
      return;
    }
  }
}
BENCHMARK(BM_PermissionCheckAsksTheSender)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(200)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessaro::bench

BENCHMARK_MAIN();
