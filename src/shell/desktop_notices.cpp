#include <string>

#include "shell/app_delegate.h"

namespace vessaro {

// The show services ended cleanly without being asked to: nothing of the program's own
// shows that, so the desktop is told, with the way to start them again.
void AppDelegate::noticeServicesEndedOnTheirOwn() {
  platform::Notification notification;
  notification.summary = "The show services stopped";
  notification.body =
      "They ended on their own with exit status 0; Vessaro did not ask them to stop.";
  notification.actions.push_back({"Start Show Services", [controller = weak_from_this()] {
                                    if (auto self = controller.lock()) self->startFromMenu();
                                  }});
  (void)desktop.postNotification(std::move(notification));
}

// Said once per run, when the tray is still missing: without one the menu cannot be reached,
// but the program works.
void AppDelegate::noticeMissingTray() {
  const bool shown =
      statusItem != nullptr && statusItem->button() != nullptr && statusItem->isShown();
  if (shown || quitting) return;
  platform::Notification notification;
  notification.summary = "Vessaro runs without a tray icon";
  notification.body =
      "This desktop shows no system tray, so Vessaro's menu is not at hand. The show services "
      "run all the same; open Vessaro again to open show control.";
  const std::string line = "Vessaro: " + notification.summary + ". " + notification.body;
  if (!desktop.postNotification(std::move(notification))) desktop.reportOnConsole(line);
}

// What an import left that the program could not remove, or kept for the person to look at.
void AppDelegate::noticeImportLeftovers(std::string summary, std::string body) {
  platform::Notification notification;
  notification.summary = std::move(summary);
  notification.body = std::move(body);
  const std::string line = "Vessaro: " + notification.summary + ". " + notification.body;
  if (!desktop.postNotification(std::move(notification))) desktop.reportOnConsole(line);
}

}  // namespace vessaro
