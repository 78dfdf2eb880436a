#include "platform/files.h"
#include "shell/app_delegate.h"

namespace vessaro {

// Opens app.log with the desktop's application for text. A log that is not there yet is
// created empty, as the relay would create it, so that the viewer has something to open.
void AppDelegate::showLog() {
  Result<void> ready = platform::files::createDirectory(paths.dataDir, true, dataDirMode);
  if (ready) ready = services.log().create();
  if (!ready) {
    tell("Vessaro cannot show its log", ready.error().description);
    return;
  }
  desktop.openURL(paths.appLogAddress,
                  tellIfNotOpened("its log", "The log is " + paths.appLog.string() + "."));
}

}  // namespace vessaro
