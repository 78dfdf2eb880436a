// The program's entry point: the path layout, the one controller, then the event loop.
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "platform/base_directories.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/single_instance.h"
#include "platform/task.h"
#include "shell/app_delegate.h"
#include "shell/path_layout.h"

namespace {

// The controller owns desktop objects that may only be destroyed on this thread. A relay or
// exit handler may be holding it for a moment as the loop ends; wait for them to let go (they
// hold it only to log a chunk or queue work), so that the last owner is this thread.
void releaseOnThisThread(std::shared_ptr<vessaro::AppDelegate>& controller) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (controller.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  controller.reset();
}

}  // namespace

int main(int /*argc*/, char** argv) {
  using vessaro::platform::qt::QtDesktop;
  using vessaro::platform::qt::SingleInstance;

  // Before anything reads the environment: every base directory in use is absolute.
  vessaro::platform::dropRelativeBaseDirectories();

  // The application object; command-line arguments are not read.
  QtDesktop desktop(argv[0]);

  // A second launch hands a reopen request to the running copy and ends.
  std::string whyNot;
  SingleInstance instance(SingleInstance::defaultSocketPath(whyNot));
  instance.setReopenHandler([&desktop] { desktop.handleReopen(); });
  switch (instance.claim(whyNot)) {
    case SingleInstance::Claim::first:
      break;
    case SingleInstance::Claim::handedOver:
      return 0;
    case SingleInstance::Claim::noAnswer:
      std::cerr << whyNot << '\n';
      return 1;
    case SingleInstance::Claim::unavailable:
      // Running alone beats not running during a show; a later launch may start a second copy.
      std::cerr << whyNot << '\n';
      break;
  }

  const auto layout = vessaro::makePathLayout(desktop, VESSARO_CLOUD_HOST, whyNot);
  if (!layout) {
    std::cerr << whyNot << '\n';
    return 1;
  }
  vessaro::setPathLayout(*layout);

  // The one owner of the controller; it lives until the event loop has returned.
  std::shared_ptr<vessaro::AppDelegate> delegate = vessaro::AppDelegate::create(
      desktop, vessaro::pathLayout(), vessaro::platform::currentEnvironment());
  desktop.setDelegate(delegate.get());
  desktop.setActivationPolicyRegular();
  const int status = desktop.run();
  desktop.setDelegate(nullptr);
  releaseOnThisThread(delegate);
  return status;
}
