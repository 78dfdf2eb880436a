#include <string>
#include <utility>

#include "shell/app_delegate.h"

namespace vessaro {

// The desktop knows why it could not open something; the person also needs to know what it was
// and where it is, so that they can open it by hand. Nothing shows once a quit is decided
// (showAlert sees to that).
platform::OpenFailure AppDelegate::tellIfNotOpened(std::string what, std::string where) {
  return [controller = weak_from_this(), what = std::move(what),
          where = std::move(where)](std::string reason) {
    if (auto self = controller.lock()) {
      self->tell("Vessaro could not open " + what, std::move(reason) + "\n\n" + where);
    }
  };
}

}  // namespace vessaro
