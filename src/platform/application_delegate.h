#pragma once

#include <iosfwd>
#include <string_view>

namespace vessaro::platform {

// The quit gate's answer: cancel, go ahead now, or wait for
// Desktop::replyToApplicationShouldTerminate.
enum class TerminateReply { cancel = 0, now = 1, later = 2 };
// For logs and test failures.
std::string_view name(TerminateReply reply);
std::ostream& operator<<(std::ostream& out, TerminateReply reply);

// The application's life-cycle callbacks, all on the main thread.
class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual void applicationDidFinishLaunching() = 0;
  // A second launch of the program or a click on its launcher icon.
  virtual bool applicationShouldHandleReopen(bool hasVisibleWindows) = 0;
  virtual TerminateReply applicationShouldTerminate() = 0;
  virtual void applicationWillTerminate() = 0;
};

}  // namespace vessaro::platform
