#include "supervision/show_services.h"

namespace vessaro {

// Each switch lists every enumerator and has no default, so that -Wswitch names one left out.

std::string_view name(ShowServices::State state) {
  using enum ShowServices::State;
  switch (state) {
    case stopped:
      return "stopped";
    case starting:
      return "starting";
    case running:
      return "running";
    case adopted:
      return "adopted";
    case closed:
      return "closed";
  }
  return "?";  // only a cast makes another value
}

std::string_view name(ShowServices::Event event) {
  using enum ShowServices::Event;
  switch (event) {
    case start:
      return "start";
    case openShowControl:
      return "openShowControl";
    case launchFailed:
      return "launchFailed";
    case announced:
      return "announced";
    case handedOver:
      return "handedOver";
    case ended:
      return "ended";
    case stopAccepted:
      return "stopAccepted";
    case close:
      return "close";
  }
  return "?";  // only a cast makes another value
}

std::string_view name(ShowServices::Effect effect) {
  using enum ShowServices::Effect;
  switch (effect) {
    case none:
      return "none";
    case launch:
      return "launch";
    case openShowControl:
      return "openShowControl";
    case announceEnd:
      return "announceEnd";
  }
  return "?";  // only a cast makes another value
}

}  // namespace vessaro
