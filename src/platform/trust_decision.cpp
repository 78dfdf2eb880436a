/*
 * Works out the display system from facts handed in, then whether synthetic keys can be sent
 * there.
 */
#include "platform/trust_decision.h"

namespace vessaro::platform {

SessionKind sessionKind(const SessionFacts& facts) {
  if (facts.sessionType == "wayland") return SessionKind::wayland;
  if (facts.sessionType == "x11") return SessionKind::x11;
  // Any other declared type also lands here: "tty" with only x11Display ":0" set gives x11.
  if (!facts.waylandDisplay.empty()) return SessionKind::wayland;
  if (!facts.x11Display.empty()) return SessionKind::x11;
  return SessionKind::none;
}

bool maySendSyntheticKeys(const SessionFacts& facts) {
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

}  // namespace vessaro::platform
