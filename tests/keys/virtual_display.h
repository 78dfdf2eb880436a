#pragma once

#include <memory>
#include <string>
#include <vector>

#include "keys/sender_process.h"

namespace vessaro::keys::testing {

// A private X display (Xvfb on a free display number), ended when it goes away.
class VirtualDisplay {
 public:
  // None where Xvfb is not installed; `whyNot` then says so. `serverOptions` are added to the
  // server's command line (such as "-extension", "XTEST" to leave an extension out).
  static std::unique_ptr<VirtualDisplay> start(std::string& whyNot,
                                               const std::vector<std::string>& serverOptions = {});
  explicit VirtualDisplay(std::unique_ptr<ChildProgram> server, std::string name);
  const std::string& name() const { return name_; }  // ":<number>"
  // Ends the server, as when the desktop goes away under the sender.
  void stop();

 private:
  std::unique_ptr<ChildProgram> server_;
  std::string name_;
};

// Skips the test where what it needs cannot be had, or fails it where CI=true (every tool is
// installed there, and a quiet skip would guard nothing).
#define VESSARO_REQUIRE(condition, why)                                \
  do {                                                                 \
    if (!(condition)) {                                                \
      const char* ci = std::getenv("CI");                              \
      if (ci != nullptr && std::string(ci) == "true") FAIL() << (why); \
      GTEST_SKIP() << (why);                                           \
    }                                                                  \
  } while (false)

}  // namespace vessaro::keys::testing
