#include "permissions/permission_watch.h"

namespace vessaro {

// Each switch lists every enumerator and has no default, so that -Wswitch names one left out.

std::string_view name(PermissionWatch::State state) {
  using enum PermissionWatch::State;
  switch (state) {
    case unwatched:
      return "unwatched";
    case prompting:
      return "prompting";
    case watching:
      return "watching";
    case offeringRestart:
      return "offeringRestart";
    case closed:
      return "closed";
  }
  return "?";  // only a cast makes another value
}

std::string_view name(PermissionWatch::Event event) {
  using enum PermissionWatch::Event;
  switch (event) {
    case checkedGranted:
      return "checkedGranted";
    case checkedMissing:
      return "checkedMissing";
    case promptAnswered:
      return "promptAnswered";
    case tickGranted:
      return "tickGranted";
    case restartAnswered:
      return "restartAnswered";
    case close:
      return "close";
  }
  return "?";  // only a cast makes another value
}

std::string_view name(PermissionWatch::Effect effect) {
  using enum PermissionWatch::Effect;
  switch (effect) {
    case none:
      return "none";
    case writeMarker:
      return "writeMarker";
    case prompt:
      return "prompt";
    case watch:
      return "watch";
    case offerRestart:
      return "offerRestart";
  }
  return "?";  // only a cast makes another value
}

}  // namespace vessaro
