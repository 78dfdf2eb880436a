#include "shell/app_delegate.h"

namespace vessaro {

// Placeholder so the controller links while the menu commands are being built; replaced whole.
bool AppDelegate::applicationShouldHandleReopen(bool) { return false; }

}  // namespace vessaro
