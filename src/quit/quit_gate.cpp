#include "shell/app_delegate.h"

namespace vessaro {

// Placeholder so the controller links while the quit gate is being built; replaced whole.
platform::TerminateReply AppDelegate::applicationShouldTerminate() {
  return platform::TerminateReply::now;
}

void AppDelegate::applicationWillTerminate() {}

}  // namespace vessaro
