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
  // Without a notification service nothing more is said: the state line shows it stopped.
  (void)desktop.postNotification(std::move(notification));
}

// Said once per run, when the tray is still missing at the end of the grace time: the menu
// then shows in a window, and the notice says how to get that window back and the icon.
void AppDelegate::noticeMissingTray() {
  if (trayShowsMenu() || quitting) return;
  showMenuWindow();
  platform::Notification notification;
  notification.summary = "Vessaro runs without a tray icon";
  notification.body =
      "This desktop shows no system tray, so Vessaro shows its menu in a window; the show "
      "services run all the same. Closing the window only hides it: open Vessaro again to bring "
      "it back. A tray extension for the desktop (on GNOME, AppIndicator support) gives Vessaro "
      "its icon instead.";
  const std::string line = "Vessaro: " + notification.summary + ". " + notification.body;
  if (!desktop.postNotification(std::move(notification))) desktop.reportOnConsole(line);
}

}  // namespace vessaro
