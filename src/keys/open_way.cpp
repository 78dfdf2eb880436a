/*
 * Turns the session's facts into a Sender: chooseWay picks the way, then that way is opened. A
 * failure comes back as an unavailable sender that carries the reason, so the caller has no
 * separate error to handle. Only a failed key device gets a second try, through XTest.
 */
#include "keys/open_way.h"

#include "permissions/key_press_rule.h"

#include "keys/uinput_device.h"
#include "keys/way_choice.h"
#include "keys/x_display.h"

namespace vessaro::keys {
namespace {

Sender openXTest(const platform::SessionFacts& facts) {
  auto display = XDisplay::open(facts.x11Display);
  if (!display) return Sender::unavailable(display.error().description);
  return Sender::ready(std::make_unique<XTestWay>(std::move(display.value())), "xtest");
}

}  // namespace

Sender openSender(const platform::SessionFacts& facts, const std::string& uinputPath,
                  UinputDevice::Settling settling,
                  const std::function<void(std::string_view)>& note) {
  const auto choice = chooseWay(facts, uinputPath);
  switch (choice.way) {
    case Way::none:
      return Sender::unavailable(choice.reason);
    case Way::xtest:
      return openXTest(facts);
    case Way::uinput:
      break;
  }
  auto device = UinputDevice::create(uinputPath, settling);
  if (device)
    return Sender::ready(std::make_unique<UinputWay>(std::move(device.value())), "uinput");
  // Outside an X11 session XTest is not tried, so the device's own error becomes the reason.
  if (sessionKind(facts) != SessionKind::x11) {
    return Sender::unavailable(device.error().description);
  }
  note(device.error().description + " Trying XTest on the X display instead.");
  return openXTest(facts);
}

}  // namespace vessaro::keys
