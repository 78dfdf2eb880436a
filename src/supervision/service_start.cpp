#include <string>
#include <utility>

#include "shell/app_delegate.h"
#include "shell/bounds.h"
#include "shell/state_words.h"
#include "supervision/chunk_feed.h"
#include "supervision/service_run.h"

namespace vessaro {

void AppDelegate::startServices() {
  // A continuation that runs after a final quit (an alert closed by it) starts nothing: the
  // services would run on unsupervised after the program has ended.
  if (quitDecided()) return;
  if (launcher != nullptr && launcher->isRunning()) {
    openShowControl();
    return;
  }
  setState(stateStarting);

  auto child = node({});
  auto run = std::make_shared<ServiceRun>();
  run->pipe = platform::Pipe::create();
  child->setStandardOutput(run->pipe);
  child->setStandardError(run->pipe);

  const std::weak_ptr<AppDelegate> controller = weak_from_this();
  run->pipe->fileHandleForReading().setReadabilityHandler(
      [controller, weakRun = std::weak_ptr<ServiceRun>(run)](platform::FileHandle& readEnd) {
        if (auto current = weakRun.lock()) {
          relayServiceOutput(controller, *current, readEnd);
        } else {
          (void)readEnd.availableData();  // nobody wants it; keep the pipe flowing
        }
      });
  child->setTerminationHandler(
      [controller, run](platform::Task& ended) { serviceDidExit(controller, run, ended); });

  if (auto launched = child->launch(); !launched) {
    // The run ends here: nothing was started, so no exit will be handled for it.
    run->pipe->fileHandleForReading().setReadabilityHandler({});
    child->setTerminationHandler({});
    setState(stateStopped);
    runAlert("Vessaro could not start", launched.error().description);
    return;
  }
  launcher = std::move(child);
}

void AppDelegate::openShowControl() {
  if (quitDecided()) return;
  if (launcher == nullptr || !launcher->isRunning()) {
    startServices();
    return;
  }
  // A second copy brings up the show-control page.
  launchShowControlCopy();
}

void AppDelegate::relayServiceOutput(const std::weak_ptr<AppDelegate>& controller, ServiceRun& run,
                                     platform::FileHandle& readEnd) {
  const platform::Bytes chunk = readEnd.availableData();
  if (chunk.empty()) return;  // the end of the stream; the exit handling takes it from here
  relayChunk(controller, run, chunk);
}

void AppDelegate::relayChunk(const std::weak_ptr<AppDelegate>& controller, ServiceRun& run,
                             std::string_view chunk) {
  if (chunk.empty()) return;
  if (auto self = controller.lock()) self->appendToLog(chunk);
  relayShowControlNews(controller, chunk);

  // Decoded on its own; each chunk is judged on its own too, so a marker split over two reads
  // does not count here.
  bool announces = false;
  {
    std::lock_guard lock(run.mutex);
    announces = appendChunk(run.serviceOutput, chunk);
  }
  if (!announces) return;
  if (auto self = controller.lock()) {
    self->desktop.dispatchAsync([controller] {
      if (auto current = controller.lock()) current->setState(stateRunning);
    });
  }
}

}  // namespace vessaro
