#include "keys/xtest_way.h"

#include <X11/keysym.h>

namespace vessaro::keys {

unsigned long keySymbol(Key key) {
  switch (key) {
    case Key::pageDown:
      return XK_Next;
    case Key::pageUp:
      return XK_Prior;
    case Key::home:
      return XK_Home;
    case Key::end:
      return XK_End;
    case Key::f5:
      return XK_F5;
    case Key::escape:
      return XK_Escape;
    case Key::b:
      return XK_b;
  }
  return XK_VoidSymbol;
}

Result<void> XTestWay::press(Key key) {
  const auto found = output_->keyCode(keySymbol(key));
  if (!found) return found.error();
  const unsigned code = found.value();
  if (code == 0) {
    return Error{"The key " + std::string(keyName(key)) +
                 " is not on the X display's keyboard map, so it cannot be pressed."};
  }
  // Both events leave in one flush: a sender killed after it leaves no key held down.
  output_->fakeKey(code, true);
  output_->fakeKey(code, false);
  return output_->flush();
}

}  // namespace vessaro::keys
