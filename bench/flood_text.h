#pragma once

#include <cstdint>
#include <string>

namespace vessaro::bench {

// One MiB of log-like text: printable ASCII, a line feed every 64 bytes or so, and some bytes
// that are not UTF-8; the same every time.
inline std::string floodBlock() {
  std::string block(1 << 20, '\0');
  std::uint32_t seed = 88172645u;
  for (char& byte : block) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    const unsigned kind = seed % 64;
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

}  // namespace vessaro::bench
