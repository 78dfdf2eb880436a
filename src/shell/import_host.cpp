#include "shell/import_host.h"

#include <utility>

#include "shell/app_delegate.h"

namespace vessaro {

void ImportHost::showAlert(platform::Alert alert, bool bringToFront,
                           std::function<void(int answer)> answered) {
  controller.showAlert(std::move(alert), bringToFront, std::move(answered));
}

void ImportHost::showOpenPanel(platform::OpenPanel panel, bool bringToFront,
                               std::function<void(platform::OpenPanelResult)> answered) {
  controller.showOpenPanel(std::move(panel), bringToFront, std::move(answered));
}

bool ImportHost::servesShow() {
  return controller.services.servesShow();
}

bool ImportHost::holdsChild() {
  return controller.services.holdsChild();
}

void ImportHost::askServicesToStop(std::function<void(bool ok, std::string message)> answer) {
  controller.services.requestStop(std::move(answer));
}

void ImportHost::startServices() {
  controller.services.startServices();
}

// The gate decides whether a quit waited for the import; if so it goes on from here.
bool ImportHost::importSettled() {
  return controller.quitGate.importSettled();
}

// What an import left that the program could not remove, or kept for the person to look at.
void ImportHost::notice(std::string summary, std::string body) {
  platform::Notification notification;
  notification.summary = std::move(summary);
  notification.body = std::move(body);
  std::string line = "Vessaro: " + notification.summary + ". " + notification.body;
  controller.notify(std::move(notification), std::move(line));
}

}  // namespace vessaro
