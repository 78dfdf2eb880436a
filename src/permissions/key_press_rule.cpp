#include "permissions/key_press_rule.h"

namespace vessaro {

SessionKind sessionKind(const platform::SessionFacts& facts) {
  if (facts.sessionType == "wayland") return SessionKind::wayland;
  if (facts.sessionType == "x11") return SessionKind::x11;
  if (!facts.waylandDisplay.empty()) return SessionKind::wayland;
  if (!facts.x11Display.empty()) return SessionKind::x11;
  return SessionKind::none;
}

bool maySendSyntheticKeys(const platform::SessionFacts& facts) {
  switch (sessionKind(facts)) {
    case SessionKind::x11:
      return true;
    case SessionKind::wayland:
      return facts.uinputWritable;
    case SessionKind::none:
      return false;
  }
  return false;
}

}  // namespace vessaro
