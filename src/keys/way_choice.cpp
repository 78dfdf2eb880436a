#include "keys/way_choice.h"

#include "permissions/key_press_rule.h"
#include "text/one_line.h"

namespace vessaro::keys {

WayChoice chooseWay(const platform::SessionFacts& facts, const std::string& uinputPath) {
  if (maySendSyntheticKeys(facts)) {
    return {facts.uinputWritable ? Way::uinput : Way::xtest, ""};
  }
  if (sessionKind(facts) == SessionKind::wayland) {
    return {Way::none, "This Wayland session lets key presses through only by " +
                           text::oneLine(uinputPath) +
                           ", which is missing or may not be written by this user: add the "
                           "udev rule shown on " +
                           permissionHelp + ", then restart Vessaro."};
  }
  return {Way::none,
          "No display was found (neither DISPLAY nor WAYLAND_DISPLAY is set), so there is no "
          "window to send key presses to: start Vessaro in the desktop session that shows the "
          "presentation."};
}

}  // namespace vessaro::keys
