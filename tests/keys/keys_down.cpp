/*
 * Asks the X server for its 32-byte key map and lists the set bits: bit 2 of byte 5 is key code
 * 42.
 */
#include "keys/keys_down.h"

#include <X11/Xlib.h>

namespace vessaro::keys::testing {

std::vector<int> keysDown(const std::string& display) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return {-1};
  char map[32];
  XQueryKeymap(x, map);
  XCloseDisplay(x);
  std::vector<int> down;
  for (int code = 0; code < 256; ++code) {
    if (map[code / 8] & (1 << (code % 8))) down.push_back(code);
  }
  return down;
}

}  // namespace vessaro::keys::testing
