#include "shell/app_delegate.h"

namespace vessaro {

// Placeholder so the controller links while the launch sequence is being built; replaced whole.
void AppDelegate::applicationDidFinishLaunching() {}

}  // namespace vessaro
