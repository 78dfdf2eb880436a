/*
 * Reads and changes the keyboard state of an X display, over a connection that each function opens
 * and closes for itself.
 */
#include "keys/x_keyboard.h"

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

int keyCodeOf(const std::string& display, unsigned long symbol) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return 0;
  // Also 0 when no key has the symbol, the same answer as for a display that cannot be opened.
  const int code = XKeysymToKeycode(x, symbol);
  XCloseDisplay(x);
  return code;
}

void setKeySymbol(const std::string& display, int keyCode, unsigned long symbol) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return;
  KeySym symbols[] = {symbol};
  XChangeKeyboardMapping(x, keyCode, 1, symbols, 1);
  // Waits until the server has processed the new mapping.
  XSync(x, False);
  XCloseDisplay(x);
}

}  // namespace vessaro::keys::testing
