#include "shell/app_delegate.h"

namespace vessaro {

// The desktop's termination sequence asks the quit gate, for "Quit Vessaro", `vessaro --quit`
// and the session's end alike.
platform::TerminateReply AppDelegate::applicationShouldTerminate() {
  return quitGate.applicationShouldTerminate();
}

void AppDelegate::applicationWillTerminate() {
  quitGate.applicationWillTerminate();
}

}  // namespace vessaro
