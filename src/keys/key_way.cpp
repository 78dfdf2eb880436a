/*
 * Names each key for messages through a switch without a default, so that a compiler can warn of a
 * key left out.
 */
#include "keys/key_way.h"

namespace vessaro::keys {

std::string_view keyName(Key key) {
  switch (key) {
    case Key::pageDown:
      return "Page Down";
    case Key::pageUp:
      return "Page Up";
    case Key::home:
      return "Home";
    case Key::end:
      return "End";
    case Key::f5:
      return "F5";
    case Key::escape:
      return "Escape";
    case Key::b:
      return "B";
  }
  return "?";
}

}  // namespace vessaro::keys
