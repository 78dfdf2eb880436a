// The program's entry point: the path layout, the one controller, then the event loop.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "instance/instance_protocol.h"
#include "permissions/key_press_rule.h"
#include "platform/base_directories.h"
#include "platform/instance_client.h"
#include "platform/qt/display_check.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/single_instance.h"
#include "platform/task.h"
#include "shell/app_delegate.h"
#include "shell/command_line.h"
#include "shell/path_layout.h"

#ifndef VESSARO_VERSION
#define VESSARO_VERSION "0"
#endif

namespace {

// `vessaro --quit`: the running copy's quit gate decides; its answer becomes the exit status.
int askRunningCopyToQuit() {
  using vessaro::instance::InstanceAnswer;
  const auto socket = vessaro::platform::qt::SingleInstance::defaultSocketPath();
  if (!socket) {
    std::cerr << "vessaro: cannot reach a running Vessaro: " << socket.error().description << '\n';
    return vessaro::exitNoAnswer;
  }
  // Long enough for a stop request and the show services' bounded end.
  constexpr auto answerBound = vessaro::stopRequestBound + vessaro::serviceTermBound +
                               vessaro::serviceKillBound + std::chrono::seconds(15);
  const InstanceAnswer answer = vessaro::platform::askRunningInstance(
      socket.value(), vessaro::instance::quitRequest, answerBound);
  const std::string copy = vessaro::instance::runningCopyName(answer);
  switch (answer.kind) {
    case InstanceAnswer::Kind::notRunning:
      std::cerr << "Vessaro is not running.\n";
      return vessaro::exitNotRunning;
    case InstanceAnswer::Kind::noAnswer:
      // The copy drops a request whose caller has gone, so it does not quit later on its own.
      std::cerr << "vessaro: " << copy << " " << answer.reason
                << " and will not act on this request; it may be stopped or hung.\n";
      return vessaro::exitNoAnswer;
    case InstanceAnswer::Kind::noDecision:
      std::cerr << "vessaro: " << copy << " " << answer.reason << "; it may still quit.\n";
      return vessaro::exitNoAnswer;
    case InstanceAnswer::Kind::failed:
      std::cerr << "vessaro: cannot reach a running Vessaro: " << answer.reason << '\n';
      return vessaro::exitNoAnswer;
    case InstanceAnswer::Kind::answered:
      break;
  }
  if (answer.line == vessaro::instance::quitAcceptedAnswer) {
    std::cout << "Vessaro has quit.\n";
    return 0;
  }
  if (answer.line == vessaro::instance::quitRefusedAnswer) {
    std::cerr << "Vessaro did not quit: the show services did not stop, which they refuse while "
                 "a session is live. Put it on Standby, then try again.\n";
    return vessaro::exitQuitRefused;
  }
  std::cerr << "vessaro: the running Vessaro gave an answer this version does not know.\n";
  return vessaro::exitNoAnswer;
}

}  // namespace

int main(int argc, char** argv) {
  using vessaro::platform::qt::QtDesktop;
  using vessaro::platform::qt::SingleInstance;

  // Before anything reads the environment: every base directory in use is absolute.
  vessaro::platform::dropRelativeBaseDirectories();

  // Read before anything needs a display, so these work on a bare terminal.
  const auto command = vessaro::parseCommandLine({argv + 1, argv + argc});
  switch (command.action) {
    case vessaro::CommandLine::Action::help:
      std::cout << vessaro::usageText();
      return 0;
    case vessaro::CommandLine::Action::version:
      std::cout << vessaro::versionText(VESSARO_VERSION);
      return 0;
    case vessaro::CommandLine::Action::invalid:
      std::cerr << command.error << '\n';
      return vessaro::exitBadUsage;
    case vessaro::CommandLine::Action::quit:
      return askRunningCopyToQuit();
    case vessaro::CommandLine::Action::run:
      break;
  }

  // Without a display Qt would abort; nothing is made before this check.
  if (const auto missing = vessaro::platform::qt::missingDisplay()) {
    std::cerr << *missing << '\n';
    return 1;
  }
  // The application object; Qt's own options are not taken from the command line.
  std::optional<vessaro::platform::qt::DisplayFailureGuard> displayGuard(std::in_place);
  QtDesktop::Options options;
  options.keyPressRule = vessaro::maySendSyntheticKeys;
  QtDesktop desktop(argv[0], std::move(options));
  displayGuard.reset();

  // A second launch hands a reopen request to the running copy and ends.
  const auto socket = SingleInstance::defaultSocketPath();
  SingleInstance instance(socket ? socket.value() : std::filesystem::path());
  instance.setReopenHandler([&desktop] { desktop.handleReopen(); });
  instance.setQuitHandler(
      [&desktop](SingleInstance::QuitReply reply) { desktop.handleQuitRequest(std::move(reply)); });
  const SingleInstance::Claimed claimed = instance.claim();
  switch (claimed.claim) {
    case SingleInstance::Claim::first:
      break;
    case SingleInstance::Claim::handedOver:
      return 0;
    case SingleInstance::Claim::noAnswer:
      // Never a second copy beside one that may wake up again.
      std::cerr << claimed.reason << '\n';
      return 1;
    case SingleInstance::Claim::unavailable:
      // Running alone beats not running during a show; a later launch may start a second copy.
      // Without a socket path, why there is none says more than the claim can.
      std::cerr << (socket ? claimed.reason : socket.error().description) << '\n';
      break;
  }

  auto layout = vessaro::makePathLayout(desktop, VESSARO_CLOUD_HOST);
  if (!layout) {
    std::cerr << layout.error().description << '\n';
    return 1;
  }
  desktop.setKeySender(layout.value().keySender);

  // The one owner of the controller; it lives until the event loop has returned.
  std::shared_ptr<vessaro::AppDelegate> delegate = vessaro::AppDelegate::create(
      desktop, std::move(layout.value()), vessaro::platform::currentEnvironment());
  desktop.setDelegate(delegate.get());
  const int status = desktop.run();
  desktop.setDelegate(nullptr);
  // The controller's threads hold none of it, so it goes here, on the main thread.
  delegate.reset();
  return status;
}
