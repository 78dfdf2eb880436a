/*
 * Checks, from one table of session facts, which kind of session each is taken for and whether key
 * presses may be sent there.
 */
#include "permissions/key_press_rule.h"

#include <gtest/gtest.h>

namespace vessaro {
using platform::SessionFacts;
namespace {

TEST(KeyPressRule, KeyPressesByKindOfSession) {
  struct Case {
    const char* what;
    SessionFacts facts;
    SessionKind kind;
    bool allowsKeyPresses;
  };
  // The facts are the declared type, the Wayland display, the X display and whether uinput is
  // writable. A declared x11 or wayland decides the kind; with an empty type or "tty" the displays
  // do, Wayland before X. Writable uinput matters on Wayland alone: X11 allows key presses without
  // it, and the "tty" row without a display refuses them despite it.
  const Case cases[] = {
      {"X11 session", {"x11", "", ":0", false}, SessionKind::x11, true},
      {"Wayland without a writable uinput",
       {"wayland", "wayland-0", ":0", false},
       SessionKind::wayland,
       false},
      {"Wayland with a writable uinput",
       {"wayland", "wayland-0", ":0", true},
       SessionKind::wayland,
       true},
      {"no display at all", {"", "", "", false}, SessionKind::none, false},
      {"no display, writable uinput", {"tty", "", "", true}, SessionKind::none, false},
      {"terminal login on an X display", {"tty", "", ":5", false}, SessionKind::x11, true},
      {"undeclared Wayland with its X11 server",
       {"", "wayland-1", ":1", false},
       SessionKind::wayland,
       false},
      {"declared X11 wins over a stray Wayland variable",
       {"x11", "wayland-0", ":0", false},
       SessionKind::x11,
       true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sessionKind(c.facts), c.kind) << c.what;
    EXPECT_EQ(maySendSyntheticKeys(c.facts), c.allowsKeyPresses) << c.what;
  }
}

}  // namespace
}  // namespace vessaro
