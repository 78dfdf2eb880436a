#pragma once

#include <memory>

#include "shell/app_delegate.h"

namespace vessaro {

// The controller owns desktop objects that may only be destroyed on the main thread. A relay
// or exit handler may be holding it for a moment when its owner lets go; this waits (bounded)
// for them to let go first, so that the last owner is the calling thread.
void releaseOnThisThread(std::shared_ptr<AppDelegate>& controller);

}  // namespace vessaro
