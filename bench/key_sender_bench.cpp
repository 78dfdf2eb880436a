// The key sender on a private X display (Xvfb): the time from a command written to its answer
// read (the press and release handed to the X server through XTest), and the sender's resident
// memory after those presses (current and peak, from /proc). Goal: under 5 MB resident.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "keys/sender_process.h"
#include "keys/virtual_display.h"

namespace vessaro::bench {
namespace {

using keys::testing::ChildProgram;
using keys::testing::VirtualDisplay;

long statusKiB(int pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return -1;
}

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
  state.counters["sender_rss_KiB"] = static_cast<double>(statusKiB(sender.pid(), "VmRSS"));
  state.counters["sender_peak_rss_KiB"] = static_cast<double>(statusKiB(sender.pid(), "VmHWM"));
}
BENCHMARK(BM_KeySenderCommandToAnswer)->Iterations(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vessaro::bench

BENCHMARK_MAIN();
