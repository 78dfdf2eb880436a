#include "supervision/show_services.h"

#include <string>
#include <utility>

#include "supervision/chunk_feed.h"
#include "supervision/exit_drain.h"
#include "supervision/output_markers.h"
#include "supervision/service_run.h"
#include "supervision/show_control_news.h"

namespace vessaro {

ShowServices::ShowServices(MainQueue& mainQueue, platform::Workspace& workspace,
                           ServicesPaths paths, platform::Environment environment,
                           Listener& listener)
    : workspace_(workspace),
      paths_(std::move(paths)),
      environment_(std::move(environment)),
      listener_(listener),
      link_(std::make_shared<Link>(mainQueue, *this)) {
  // The log is written on the relays' threads; what keeps it from being written is told on
  // the main thread.
  AppLog::Problems problems;
  problems.refused = [link = link_](std::string name, std::string description) {
    Link::post(link, [name = std::move(name),
                      description = std::move(description)](ShowServices& self) mutable {
      self.listener_.dataFileRefused(std::move(name), std::move(description));
    });
  };
  problems.other = [link = link_](std::string name, std::string title, std::string text) {
    Link::post(link, [name = std::move(name), title = std::move(title),
                      text = std::move(text)](ShowServices& self) mutable {
      self.listener_.dataFileProblem(std::move(name), std::move(title), std::move(text));
    });
  };
  appLog = std::make_shared<AppLog>(paths_.appLog, std::move(problems));
}

// What its children still write or do once the program no longer supervises them is not
// its business: nothing more is logged or told.
ShowServices::~ShowServices() {
  link_->close();
  appLog->close();
}

void ShowServices::startServices() {
  // Not in this state (closed): ignored on purpose.
  const auto row = lifeCycle_.fire(childRuns() ? Event::openShowControl : Event::start);
  if (!row) return;
  if (row->effect == Effect::launch) {
    listener_.servicesStateChanged(state());
    launchServices();
  } else if (row->effect == Effect::openShowControl) {
    launchShowControlCopy();
  }
}

void ShowServices::openShowControl() {
  startServices();
}

void ShowServices::close() {
  (void)lifeCycle_.fire(Event::close);  // no effect: what is closed is read from the state
}

void ShowServices::launchServices() {
  auto child = node({});
  auto run = std::make_shared<ServiceRun>();
  run->log = appLog;
  run->link = link_;
  run->pipe = platform::Pipe::create();
  child->setStandardOutput(run->pipe);
  child->setStandardError(run->pipe);

  run->pipe->fileHandleForReading().setReadabilityHandler(
      [weakRun = std::weak_ptr<ServiceRun>(run)](platform::FileHandle& readEnd) {
        const std::string_view chunk = readEnd.availableDataInPlace();
        // Empty at the end of the stream; the exit handling takes it from there. Nobody
        // wanting the chunk any more, it is dropped, and the pipe keeps flowing.
        if (auto current = weakRun.lock()) relayChunk(current, chunk);
      });
  // On the waiter thread: the rest of the output is drained there, in order, and the end is
  // handled on the main thread.
  child->setTerminationHandler([run](platform::Task& ended) {
    platform::FileHandle& readEnd = run->pipe->fileHandleForReading();
    readEnd.setReadabilityHandler({});  // waits for a relay call under way
    drainAfterExit(readEnd, [&](std::string_view piece) { relayChunk(run, piece); });
    Link::post(run->link, [child = ended.shared_from_this(), run](ShowServices& self) {
      self.serviceEnded(child, run);
    });
  });

  if (auto launched = child->launch(); !launched) {
    // The run ends here: nothing was started, so no exit will be handled for it.
    run->pipe->fileHandleForReading().setReadabilityHandler({});
    child->setTerminationHandler({});
    (void)lifeCycle_.fire(Event::launchFailed);  // no effect of its own: told here
    listener_.servicesStateChanged(state());
    listener_.servicesCouldNotStart(launched.error().description);
    return;
  }
  launcher = std::move(child);
  run_ = std::move(run);
}

// Any thread: the relay's steps for one chunk, also for what is drained at the child's end.
// The common chunk costs one write under the log's lock, one pass over its bytes and a short
// look at its last lines; only a chunk that holds news posts to the main queue.
void ShowServices::relayChunk(const std::shared_ptr<ServiceRun>& run, std::string_view chunk) {
  if (chunk.empty()) return;
  run->log->append(chunk);

  // Each chunk is judged on its own, so a marker split over two reads does not count here.
  const FoundMarkers found = findMarkers(chunk);
  appendChunk(run->serviceOutput, chunk, found.has(OutputMarker::alreadyRunning));
  if (!found.any()) return;

  const auto lineOf = [&](OutputMarker marker, std::string_view text) {
    return found.has(marker) ? lineFrom(chunk, text) : std::nullopt;
  };
  Link::post(run->link, [run, announces = found.announces(),
                         moved = lineOf(OutputMarker::addressChanged, addressChangedMarker),
                         notWritten = lineOf(OutputMarker::pageNotWritten, pageFailureMarker),
                         notOpened = lineOf(OutputMarker::pageNotOpened, pageNotOpenedMarker)](
                            ShowServices& self) mutable {
    if (moved) self.listener_.showControlMoved(std::move(*moved));
    if (notWritten) self.listener_.showControlNotOpened(pageNotWrittenText(*notWritten));
    if (notOpened) self.listener_.showControlNotOpened(std::move(*notOpened));
    // Only the supervised run says who serves; an earlier one on its way out does not.
    if (announces && self.run_ == run && self.lifeCycle_.fire(Event::announced)) {
      self.listener_.servicesStateChanged(self.state());
    }
  });
}

void ShowServices::serviceEnded(const std::shared_ptr<platform::Task>& child,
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
