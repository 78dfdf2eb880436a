#include <string>
#include <utility>

#include "shell/app_delegate.h"

namespace vessaro {

void AppDelegate::importEarlier() {
  importRun.importEarlier();
}

bool AppDelegate::servesShow() {
  return services.servesShow();
}

bool AppDelegate::servicesHoldChild() {
  return services.holdsChild();
}

void AppDelegate::askServicesToStop(std::function<void(bool ok, std::string message)> answer) {
  services.requestStop(std::move(answer));
}

void AppDelegate::startServices() {
  services.startServices();
}

// A quit that waited for the import goes on through the gate.
bool AppDelegate::importSettled() {
  return quitGate.importSettled();
}

// What an import left that the program could not remove, or kept for the person to look at.
void AppDelegate::notice(std::string summary, std::string body) {
  platform::Notification notification;
  notification.summary = std::move(summary);
  notification.body = std::move(body);
  std::string line = "Vessaro: " + notification.summary + ". " + notification.body;
  notify(std::move(notification), std::move(line));
}

}  // namespace vessaro
