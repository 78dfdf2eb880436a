// A stand-in for the show services in the benchmarks: writes to its standard output as fast
// as it can, or writes stamped "Vessaro is running" lines on cue.
//
//   service_writer flood <bytes>         log-like text with some bytes that are not UTF-8
//   service_writer markers <count> <dir> before marker i, waits for <dir>/go<i>; each line
//                                         carries the steady clock's reading in nanoseconds
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/flood_text.h"

namespace {

int flood(unsigned long long bytes) {
  const std::string block = vessaro::testing::floodBlock();
  while (bytes > 0) {
    const std::size_t size = bytes < block.size() ? static_cast<std::size_t>(bytes) : block.size();
    if (std::fwrite(block.data(), 1, size, stdout) != size) return 1;
    bytes -= size;
  }
  return 0;
}

int markers(int count, const std::filesystem::path& dir) {
  for (int i = 0; i < count; ++i) {
    const auto cue = dir / ("go" + std::to_string(i));
    while (!std::filesystem::exists(cue))
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch();
    const std::string line =
        "Vessaro is running " +
        std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(stamp).count()) + "\n";
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);  // every fwrite is one write to the pipe
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "flood" && argc == 3) return flood(std::strtoull(argv[2], nullptr, 10));
  if (mode == "markers" && argc == 4) return markers(std::atoi(argv[2]), argv[3]);
  std::fprintf(stderr, "usage: service_writer flood <bytes> | markers <count> <dir>\n");
  return 2;
}
