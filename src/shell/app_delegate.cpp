#include "shell/app_delegate.h"

#include <string>
#include <utility>

#include "shell/state_line.h"

namespace vessaro {
namespace {

ServicesPaths servicesPaths(const PathLayout& paths) {
  return {paths.nodeBinary, paths.launchScript, paths.appRoot, paths.dataDir, paths.appLog};
}

}  // namespace

std::shared_ptr<AppDelegate> AppDelegate::create(platform::Desktop& desktop, PathLayout paths,
                                                 platform::Environment environment) {
  return std::make_shared<AppDelegate>(Key{}, desktop, std::move(paths), std::move(environment));
}

AppDelegate::AppDelegate(Key, platform::Desktop& desktop, PathLayout paths,
                         platform::Environment environment)
    : desktop(desktop),
      paths(std::move(paths)),
      quitGate(*this),
      services(desktop, desktop, servicesPaths(this->paths), std::move(environment), *this),
      importRun(desktop, {this->paths.dataDir, this->paths.appSupport}, *this),
      permissionWatch(
          desktop, {this->paths.dataDir, this->paths.accessibilityPane, this->paths.automationPane},
          *this),
      stateItem(std::make_shared<platform::MenuItem>(std::string(stateStarting),
                                                     platform::MenuAction::none, "")) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::setState(std::string_view state) {
  std::string title = stateLine(state);
  stateItem->setTitle(title);
  if (statusItem == nullptr) return;
  if (platform::StatusButton* button = statusItem->button()) {
    button->setAppearsDisabled(state != stateRunning);
    // The state at a glance, without opening the menu.
    button->setToolTip(std::move(title));
  }
}

int AppDelegate::runAlert(std::string messageText, std::string informativeText,
                          std::vector<std::string> buttons, bool bringToFront) {
  // After a final quit no alert shows; the answer is neither button.
  if (quitGate.quitting()) return 0;
  if (bringToFront) desktop.raiseToFront();
  ++openModals;
  const int answer = desktop.runModal(
      platform::Alert{std::move(messageText), std::move(informativeText), std::move(buttons)});
  --openModals;
  return answer;
}

int AppDelegate::runAlert(std::string messageText, std::string informativeText) {
  return runAlert(std::move(messageText), std::move(informativeText), {}, true);
}

void AppDelegate::showAlert(platform::Alert alert, bool bringToFront,
                            std::function<void(int answer)> answered) {
  if (quitGate.quitting()) {
    // No alert shows after a final quit; the answer, neither button, still comes later.
    desktop.dispatchAsync([controller = weak_from_this(), answered = std::move(answered)] {
      if (controller.lock() != nullptr) answered(0);
    });
    return;
  }
  ++openModals;
  desktop.showAlert(std::move(alert), bringToFront,
                    [controller = weak_from_this(), answered = std::move(answered)](int answer) {
                      auto self = controller.lock();
                      if (self == nullptr) return;
                      --self->openModals;
                      answered(answer);
                    });
}

void AppDelegate::showOpenPanel(platform::OpenPanel panel,
                                std::function<void(platform::OpenPanelResult)> answered) {
  ++openModals;
  desktop.showOpenPanel(std::move(panel),
                        [controller = weak_from_this(),
                         answered = std::move(answered)](platform::OpenPanelResult result) {
                          auto self = controller.lock();
                          if (self == nullptr) return;
                          --self->openModals;
                          answered(std::move(result));
                        });
}

void AppDelegate::notify(platform::Notification notification, std::string consoleLine) {
  if (quitGate.quitting()) return;
  if (!desktop.postNotification(std::move(notification)) && !consoleLine.empty()) {
    desktop.reportOnConsole(consoleLine);
  }
}

// Later, from the main queue: the file may be found in the middle of the launch or of another
// alert.
void AppDelegate::reportDataFileOnce(std::string name, std::string title, std::string text) {
  desktop.dispatchAsync([controller = weak_from_this(), name = std::move(name),
                         title = std::move(title), text = std::move(text)]() mutable {
    auto self = controller.lock();
    if (self == nullptr || !self->reportedDataFiles.insert(name).second) return;
    self->runAlert(std::move(title), std::move(text));
  });
}

// Something other than a regular file sits where the program writes `name`.
void AppDelegate::dataFileRefused(std::string name, std::string description) {
  std::string title = "Vessaro cannot write " + name;
  std::string text = description +
                     ". Vessaro leaves it as it is and writes nothing through it. "
                     "Move it out of the data folder, and Vessaro writes a new " +
                     name + " in its place.";
  reportDataFileOnce(std::move(name), std::move(title), std::move(text));
}

}  // namespace vessaro
