#include <memory>
#include <string_view>

#include "platform/task.h"
#include "supervision/exit_drain.h"
#include "supervision/service_run.h"
#include "supervision/show_services.h"

namespace vessaro {

// On the waiter thread, once the child has been reaped: the relay is removed, the rest of the
// output is drained here, in order, and the end is handled on the main thread.
void ShowServices::serviceDidExit(const std::shared_ptr<ServiceRun>& run, platform::Task& ended) {
  platform::FileHandle& readEnd = run->pipe->fileHandleForReading();
  readEnd.setReadabilityHandler({});  // waits for a relay call under way
  drainAfterExit(readEnd, [&](std::string_view piece) { relayServiceOutput(run, piece); });
  Link::post(run->link, [child = ended.shared_from_this(), run](ShowServices& self) {
    self.finishServiceExit(child, run);
  });
}

void ShowServices::finishServiceExit(const std::shared_ptr<platform::Task>& child,
                                     const std::shared_ptr<ServiceRun>& run) {
  // A child started after this one ended, before this end was handled, is still supervised.
  if (launcher == child) {
    launcher.reset();
    run_.reset();
  }

  // The relay and the drain are done with the output: the waiter removed the relay and
  // drained before it posted this.
  const int status = child->terminationStatus();
  End end{End::Kind::failed, {}};
  if (status != 0) end.lastLines = run->serviceOutput.lastLines();
  // Only a clean end says that another copy serves: any other status is a failure, whatever
  // the output said before.
  const bool handedOver = status == 0 && run->serviceOutput.containsAlreadyRunning();
  if (handedOver) {
    end.kind = End::Kind::handedOver;
  } else if (status == 0) {
    end.kind =
        run->stopAccepted || run->stopRequestsOut > 0 ? End::Kind::asked : End::Kind::onTheirOwn;
  }
  const auto row = lifeCycle_.fire(handedOver ? Event::handedOver : Event::ended);
  if (!row || row->effect != Effect::announceEnd) return;
  if (state() != State::closed) listener_.servicesStateChanged(state());
  listener_.servicesEnded(end);
}

}  // namespace vessaro
