/*
 * Turns what the program has to tell the person into the state line, alerts, panels and
 * notifications, and builds the controller with its parts. Answers travel back through the
 * desktop's callbacks, which hold the controller weakly and drop the answer once it is gone. The
 * quit gate's state is shared by the alert and notification paths: once a quit is decided, an
 * alert gets an answer without being shown and a notification is dropped. Reports about data files
 * go through the main queue and end in an ordinary alert, at most one for each file name.
 */
#include "shell/app_delegate.h"

#include <string>
#include <utility>

#include "shell/state_line.h"

namespace vessaro {
namespace {

ServicesPaths servicesPaths(const PathLayout& paths) {
  // Matched by position, so a change in the order of the fields of ServicesPaths must be made here
  // too.
  return {paths.nodeBinary, paths.launchScript, paths.appRoot, paths.dataDir, paths.appLog};
}

}  // namespace

std::shared_ptr<AppDelegate> AppDelegate::create(platform::Desktop& desktop, PathLayout paths,
                                                 platform::Environment environment) {
  return std::make_shared<AppDelegate>(Key{}, desktop, std::move(paths), std::move(environment));
}

// The parameter `paths` is moved from by the second initializer and hides the member, hence
// `this->paths` in all that follow. weak_from_this() is still empty while this runs, so a callback
// that needs it cannot be made here.
AppDelegate::AppDelegate(Key, platform::Desktop& desktop, PathLayout paths,
                         platform::Environment environment)
    : desktop(desktop),
      paths(std::move(paths)),
      quitGate(quitHost),
      services(desktop, desktop, servicesPaths(this->paths), std::move(environment),
               servicesListener),
      importRun(desktop, desktop, {this->paths.dataDir, this->paths.appSupport}, importHost),
      permissionWatch(
          desktop, desktop, desktop,
          {this->paths.dataDir, this->paths.accessibilityPane, this->paths.automationPane},
          permissionHost),
      stateItem(std::make_shared<platform::MenuItem>(std::string(stateStarting),
                                                     platform::MenuAction::none, "")) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::setState(std::string_view state) {
  std::string title = stateLine(state);
  stateItem->setTitle(title);
  // The menu item already has the new title by now, so a state set before the tray icon exists
  // still shows in the menu.
  if (statusItem == nullptr) return;
  if (platform::StatusButton* button = statusItem->button()) {
    button->setAppearsDisabled(stateDimsButton(state));
    // The state at a glance, without opening the menu.
    button->setToolTip(std::move(title));
  }
}

void AppDelegate::showAlert(platform::Alert alert, bool bringToFront,
                            std::function<void(int answer)> answered) {
  // Both ways out return before `answered` runs, so callers need not expect it inside their own
  // call.
  if (quitGate.quitting()) {
    // No alert shows after a final quit; the answer, neither button, still comes later.
    desktop.dispatchAsync([controller = weak_from_this(), answered = std::move(answered)] {
      if (controller.lock() != nullptr) answered(0);
    });
    return;
  }
  desktop.showAlert(std::move(alert), bringToFront,
                    [controller = weak_from_this(), answered = std::move(answered)](int answer) {
                      if (controller.lock() != nullptr) answered(answer);
                    });
}

void AppDelegate::showOpenPanel(platform::OpenPanel panel, bool bringToFront,
                                std::function<void(platform::OpenPanelResult)> answered) {
  desktop.showOpenPanel(std::move(panel), bringToFront,
                        [controller = weak_from_this(),
                         answered = std::move(answered)](platform::OpenPanelResult result) {
                          if (controller.lock() != nullptr) answered(std::move(result));
                        });
}

void AppDelegate::tell(std::string messageText, std::string informativeText,
                       std::function<void()> then) {
  // `then` runs whatever the answer, also for the 0 that comes when a quit is decided and nothing
  // was shown.
  showAlert({std::move(messageText), std::move(informativeText), {}}, true,
            [then = std::move(then)](int /*answer*/) {
              if (then) then();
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
    // The name is recorded when the queued call runs, not when it is queued: of two reports for
    // one name queued together, the first inserts it and tells, the second finds it there and
    // stops.
    if (self == nullptr || !self->reportedDataFiles.insert(name).second) return;
    self->tell(std::move(title), std::move(text));
  });
}

void AppDelegate::dataFileRefused(std::string name, std::string description) {
  std::string title = "Vessaro cannot write " + name;
  std::string text = description +
                     ". Vessaro leaves it as it is and writes nothing through it. "
                     "Move it out of the data folder, and Vessaro writes a new " +
                     name + " in its place.";
  // `name` is moved last, as both strings above are built from it.
  reportDataFileOnce(std::move(name), std::move(title), std::move(text));
}

}  // namespace vessaro
