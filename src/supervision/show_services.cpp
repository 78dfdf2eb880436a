#include "supervision/show_services.h"

#include <string>
#include <utility>

#include "supervision/service_run.h"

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
  const auto row = lifeCycle_.fire(ownChildRuns() ? Event::openShowControl : Event::start);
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
        if (auto current = weakRun.lock()) relayServiceOutput(current, chunk);
      });
  // The termination handler owns the run until the end has been handled.
  child->setTerminationHandler([run](platform::Task& ended) { serviceDidExit(run, ended); });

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

}  // namespace vessaro
