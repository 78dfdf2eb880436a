#include "shell/services_listener.h"

#include <utility>

#include "shell/app_delegate.h"
#include "shell/state_line.h"

namespace vessaro {

void ServicesListener::servicesStateChanged(ShowServices::State state) {
  switch (state) {
    case ShowServices::State::starting:
      controller.setState(stateStarting);
      break;
    case ShowServices::State::running:
    case ShowServices::State::adopted:  // another copy serves the show
      controller.setState(stateRunning);
      break;
    case ShowServices::State::stopped:
      controller.setState(stateStopped);
      break;
    case ShowServices::State::closed:
      break;
  }
}

void ServicesListener::servicesEnded(const ShowServices::End& end) {
  // An import waiting for the services' end goes on once no child of ours is left.
  controller.importRun.servicesEnded();
  // A quit that the services accepted ends with them.
  if (controller.quitGate.quitting()) {
    controller.quitGate.servicesEnded();
    return;
  }
  switch (end.kind) {
    case ShowServices::End::Kind::handedOver:
    case ShowServices::End::Kind::asked:
      break;
    case ShowServices::End::Kind::onTheirOwn:
      controller.noticeServicesEndedOnTheirOwn();
      break;
    case ShowServices::End::Kind::failed:
      controller.tell("Vessaro stopped",
                      end.lastLines.empty()
                          ? "The show services stopped. Choose Start Show Services to try again."
                          : end.lastLines);
      break;
  }
}

void ServicesListener::servicesCouldNotStart(std::string why) {
  controller.tell("Vessaro could not start", std::move(why));
}

// Phones and pages of the old address no longer reach the show, and whatever holds the old
// port (another user's program, say) now answers there: the person must learn the new one.
void ServicesListener::showControlMoved(std::string line) {
  platform::Notification notification;
  notification.summary = "The show-control address changed";
  notification.body = std::move(line);
  std::string consoleLine = "Vessaro: " + notification.body;
  controller.notify(std::move(notification), std::move(consoleLine));
}

void ServicesListener::showControlNotOpened(std::string why) {
  controller.tell("Vessaro could not open show control", std::move(why));
}

void ServicesListener::dataFileRefused(std::string name, std::string description) {
  controller.dataFileRefused(std::move(name), std::move(description));
}

void ServicesListener::dataFileProblem(std::string name, std::string title, std::string text) {
  controller.reportDataFileOnce(std::move(name), std::move(title), std::move(text));
}

}  // namespace vessaro
