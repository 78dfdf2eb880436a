/*
 * Picks a way of pressing keys from facts gathered beforehand, and words the reason and the remedy
 * when there is none.
 */
#include "keys/way_choice.h"

#include "permissions/key_press_rule.h"
#include "permissions/permission_texts.h"
#include "text/one_line.h"

namespace vessaro::keys {

WayChoice chooseWay(const platform::SessionFacts& facts, const std::string& uinputPath) {
  if (maySendSyntheticKeys(facts)) {
    // A yes without a writable device is taken to mean an X11 display, so XTest is the way left.
    return {facts.uinputWritable ? Way::uinput : Way::xtest, ""};
  }
  if (sessionKind(facts) == SessionKind::wayland) {
    return {Way::none, "This Wayland session lets key presses through only by " +
                           text::oneLine(uinputPath) +
                           ", which is missing or may not be written by this user: add the "
                           "udev rule shown on " +
                           permissionHelp() + ", then restart Vessaro."};
  }
  // The text fits only a session without any display, so it relies on maySendSyntheticKeys having
  // accepted each X11 session above.
  return {Way::none,
          std::string("No display was found (neither DISPLAY nor WAYLAND_DISPLAY is set), so "
                      "there is no window to send key presses to: ") +
              startWhereShown};
}

std::string permissionHelp() {
  return "the help page of \"" + std::string(linuxPermissionTexts.menuEntry) +
         "\" in Vessaro's menu";
}

}  // namespace vessaro::keys
