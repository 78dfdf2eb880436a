#include <string>
#include <utility>

#include "shell/app_delegate.h"
#include "shell/state_words.h"
#include "supervision/exit_drain.h"
#include "supervision/service_run.h"

namespace vessaro {

void AppDelegate::serviceDidExit(const std::weak_ptr<AppDelegate>& controller,
                                 const std::shared_ptr<ServiceRun>& run, platform::Task& child) {
  // Waits for a relay call under way, so the drain below continues in order.
  platform::FileHandle& readEnd = run->pipe->fileHandleForReading();
  readEnd.setReadabilityHandler({});
  drainAfterExit(readEnd, [&](std::string_view piece) { relayChunk(controller, *run, piece); });

  auto ended = child.shared_from_this();
  if (auto self = controller.lock()) {
    self->desktop.dispatchAsync(
        [controller, ended = std::move(ended), run] { finishServiceExit(controller, ended, run); });
  }
}

void AppDelegate::finishServiceExit(const std::weak_ptr<AppDelegate>& controller,
                                    const std::shared_ptr<platform::Task>& child,
                                    const std::shared_ptr<ServiceRun>& run) {
  const auto self = controller.lock();
  if (self == nullptr) return;

  // A child started after this one ended, before this exit was handled, is still supervised.
  if (self->launcher == child) self->launcher.reset();
  // Work waiting for the services' end (an import) goes once no supervised child is left.
  if (self->launcher == nullptr && self->onServiceExit) {
    auto work = std::exchange(self->onServiceExit, nullptr);
    self->desktop.dispatchAsync(std::move(work));
  }

  if (self->quitting) {
    self->desktop.replyToApplicationShouldTerminate(true);
    return;
  }

  const int status = child->terminationStatus();
  bool alreadyRunning = false;
  std::string lastLines;
  {
    std::lock_guard lock(run->mutex);
    alreadyRunning = run->serviceOutput.containsAlreadyRunning();
    if (status != 0) lastLines = run->serviceOutput.lastLines();
  }

  // A page this copy could not open in passing does not change who serves.
  if ((status == 0 || status == pageNotOpenedStatus) && alreadyRunning) {
    self->setState(stateRunning);  // another copy serves the show
    self->servicesAdopted = true;
    return;
  }
  self->setState(stateStopped);
  const bool askedFor = child == self->stoppedOnRequest || self->stopRequestsPending > 0;
  if (askedFor) self->stoppedOnRequest.reset();
  if (status == 0) {
    if (!askedFor) self->noticeServicesEndedOnTheirOwn();
    return;
  }

  if (lastLines.empty()) {
    lastLines = "The show services stopped. Choose Start Show Services to try again.";
  }
  self->runAlert("Vessaro stopped", std::move(lastLines));
}

}  // namespace vessaro
