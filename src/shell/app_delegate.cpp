#include "shell/app_delegate.h"

#include <string>
#include <utility>

#include "import/import_job.h"
#include "import/leftover_cleanup.h"
#include "shell/state_words.h"

namespace vessaro {

std::shared_ptr<AppDelegate> AppDelegate::create(platform::Desktop& desktop, PathLayout paths,
                                                 platform::Environment environment) {
  return std::make_shared<AppDelegate>(Key{}, desktop, std::move(paths), std::move(environment));
}

AppDelegate::AppDelegate(Key, platform::Desktop& desktop, PathLayout paths,
                         platform::Environment environment)
    : stateItem(std::make_shared<platform::MenuItem>(std::string(stateStarting),
                                                     platform::MenuAction::none, "")),
      desktop(desktop),
      paths(std::move(paths)),
      environment(std::move(environment)) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::setState(std::string_view state) {
  std::string title(productName);
  title += " \u00B7 ";
  title += state;
  stateItem->setTitle(title);
  if (state != stateRunning) servicesAdopted = false;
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
  if (quitDecided()) return 0;
  if (bringToFront) desktop.raiseToFront();
  ++openModals;
  const int answer = desktop.runModal(
      platform::Alert{std::move(messageText), std::move(informativeText), std::move(buttons)});
  --openModals;
  return answer;
}

platform::OpenPanelResult AppDelegate::runFolderPanel(const platform::OpenPanel& panel) {
  ++openModals;
  auto result = desktop.runModal(panel);
  --openModals;
  return result;
}

}  // namespace vessaro
