#include <string>
#include <utility>

#include "shell/app_delegate.h"
#include "shell/state_line.h"

namespace vessaro {

void AppDelegate::servicesStateChanged(ShowServices::State state) {
  switch (state) {
    case ShowServices::State::starting:
      setState(stateStarting);
      break;
    case ShowServices::State::running:
    case ShowServices::State::adopted:  // another copy serves the show
      setState(stateRunning);
      break;
    case ShowServices::State::stopped:
      setState(stateStopped);
      break;
    case ShowServices::State::closed:
      break;
  }
}

void AppDelegate::servicesEnded(const ShowServices::End& end) {
  // An import waiting for the services' end goes on once no child of ours is left.
  importRun.servicesEnded();
  // A quit that the services accepted ends with them.
  if (quitGate.quitting()) {
    quitGate.servicesEnded();
    return;
  }
  switch (end.kind) {
    case ShowServices::End::Kind::handedOver:
    case ShowServices::End::Kind::asked:
      break;
    case ShowServices::End::Kind::onTheirOwn:
      noticeServicesEndedOnTheirOwn();
      break;
    case ShowServices::End::Kind::failed:
      tell("Vessaro stopped",
           end.lastLines.empty()
               ? "The show services stopped. Choose Start Show Services to try again."
               : end.lastLines);
      break;
  }
}

void AppDelegate::servicesCouldNotStart(std::string why) {
  tell("Vessaro could not start", std::move(why));
}

// Phones and pages of the old address no longer reach the show, and whatever holds the old
// port (another user's program, say) now answers there: the person must learn the new one.
void AppDelegate::showControlMoved(std::string line) {
  platform::Notification notification;
  notification.summary = "The show-control address changed";
  notification.body = std::move(line);
  std::string consoleLine = "Vessaro: " + notification.body;
  notify(std::move(notification), std::move(consoleLine));
}

void AppDelegate::showControlNotOpened(std::string why) {
  tell("Vessaro could not open show control", std::move(why));
}

void AppDelegate::dataFileProblem(std::string name, std::string title, std::string text) {
  reportDataFileOnce(std::move(name), std::move(title), std::move(text));
}

}  // namespace vessaro
