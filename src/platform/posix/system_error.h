#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vessaro::platform::posix {

// "<what>: <the system's reason>", e.g. "Cannot remove /tmp/x: Permission denied".
inline Error systemError(std::string_view what, int error) {
  std::string description(what);
  description += ": ";
  description += std::strerror(error);
  return Error{std::move(description)};
}

}  // namespace vessaro::platform::posix
