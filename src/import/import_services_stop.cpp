/*
 * Takes an import from asking the services to stop to starting its work, or to an alert that it is
 * postponed. Each answer, timer or child's end is posted through the link and fires an event; the
 * step goes on only if fire() returns the effect it expects.
 */
#include <string>
#include <utility>

#include "import/import_run.h"

namespace vessaro {
namespace {

constexpr const char* postponedMessage = "Import postponed";
constexpr const char* postponedFallback = "Put live sessions on Standby first.";
constexpr const char* notStoppedInTime =
    "The show services did not stop in time. Nothing was imported.";

}  // namespace

void ImportRun::askStop() {
  host_.askServicesToStop([link = link_](bool ok, std::string message) {
    // Mutable, so that the captured message can be moved into the alert.
    Link::post(link, [ok, message = std::move(message)](ImportRun& self) mutable {
      if (ok) {
        if (self.fire(Event::stopAccepted) == Effect::awaitDelay) self.awaitServicesEnd();
        return;
      }
      if (self.fire(Event::stopRefused) != Effect::alertPostponed) return;
      self.alert(postponedMessage, message.empty() ? postponedFallback : std::move(message));
    });
  });
}

void ImportRun::awaitServicesEnd() {
  Link::postAfter(link_, importDelay, [](ImportRun& self) {
    if (self.fire(Event::delayPassed) != Effect::awaitEnd) return;
    // Numbers this wait: a bound set under number 1 does nothing once waits_ is 2.
    const auto wait = ++self.waits_;
    if (self.host_.holdsChild()) {
      Link::postAfter(self.link_, importExitBound, [wait](ImportRun& self) {
        if (wait != self.waits_) return;
        if (self.fire(Event::stopBoundPassed) != Effect::alertNotStopped) return;
        self.alert(postponedMessage, notStoppedInTime);
      });
    }
    // Needed even with the bound set, since the child may be gone already.
    self.checkServicesGone();
  });
}

// Goes on once no child of ours is held; while one is (also one started again meanwhile), the
// next end handled looks again.
void ImportRun::checkServicesGone() {
  if (host_.holdsChild()) return;
  if (fire(Event::servicesGone) == Effect::startWork) startWork();
}

void ImportRun::servicesEnded() {
  Link::post(link_, [](ImportRun& self) { self.checkServicesGone(); });
}

}  // namespace vessaro
