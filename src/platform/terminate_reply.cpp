#include "platform/application_delegate.h"

#include <ostream>

namespace vessaro::platform {

std::string_view name(TerminateReply reply) {
  switch (reply) {
    case TerminateReply::cancel:
      return "cancel";
    case TerminateReply::now:
      return "now";
    case TerminateReply::later:
      return "later";
  }
  return "?";  // only a cast makes another value
}

std::ostream& operator<<(std::ostream& out, TerminateReply reply) {
  return out << name(reply);
}

}  // namespace vessaro::platform
