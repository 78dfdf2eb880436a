#pragma once

#include <cstdint>
#include <string>

namespace vessaro::testing {

// One MiB of log-like text, the same every time for the same seed: printable ASCII, with a line
// feed and a byte that is not UTF-8 (0x80 to 0xFF) each about once in `oneIn` bytes. For the
// tests and benchmarks that push a lot of output through the relay.
inline std::string floodBlock(unsigned oneIn = 64, std::uint32_t seed = 88172645u) {
  std::string block(1 << 20, '\0');
  for (char& byte : block) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    const unsigned kind = seed % oneIn;
    if (kind == 0) {
      byte = '\n';
    } else if (kind == 1) {
      byte = static_cast<char>(0x80 | ((seed >> 8) & 0x7f));
    } else {
      byte = static_cast<char>(0x20 + (seed >> 8) % 95);
    }
  }
  return block;
}

}  // namespace vessaro::testing
