/*
 * Turns a key into kernel input events and hands them to the EventWriter in a single call, which
 * keeps the down and the up together.
 */
#include "keys/uinput_way.h"

namespace vessaro::keys {
namespace {

input_event event(unsigned short type, unsigned short code, int value) {
  input_event e{};
  e.type = type;
  e.code = code;
  e.value = value;
  return e;
}

}  // namespace

unsigned short evdevCode(Key key) {
  switch (key) {
    case Key::pageDown:
      return KEY_PAGEDOWN;
    case Key::pageUp:
      return KEY_PAGEUP;
    case Key::home:
      return KEY_HOME;
    case Key::end:
      return KEY_END;
    case Key::f5:
      return KEY_F5;
    case Key::escape:
      return KEY_ESC;
    case Key::b:
      return KEY_B;
  }
  return KEY_RESERVED;
}

// Key::f5 gives KEY_F5 with value 1, a report, KEY_F5 with value 0, a report. The report in the
// middle makes down and up two separate changes for whoever reads the device.
std::array<input_event, 4> pressEvents(Key key) {
  const auto code = evdevCode(key);
  // The kernel stamps the time itself when it is left zero.
  return {event(EV_KEY, code, 1), event(EV_SYN, SYN_REPORT, 0), event(EV_KEY, code, 0),
          event(EV_SYN, SYN_REPORT, 0)};
}

Result<void> UinputWay::press(Key key) {
  const auto events = pressEvents(key);
  return writer_->write(events);
}

}  // namespace vessaro::keys
