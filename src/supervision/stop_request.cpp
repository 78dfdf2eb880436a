#include <memory>
#include <string>
#include <utility>

#include "platform/pipe.h"
#include "platform/task.h"
#include "supervision/exit_drain.h"
#include "supervision/service_run.h"
#include "supervision/show_services.h"
#include "text/utf8.h"

namespace vessaro {
namespace {

constexpr const char* stopTimedOutMessage =
    "The show services did not answer the stop request in time.";

// One stop request: what it reports to, and the stop child until the report. Touched on the
// main thread only. The end of the stop child and the time bound race to report; the first
// one wins and the other finds nothing left to do.
struct StopRequest {
  ShowServices::StopCompletion completion;
  std::shared_ptr<platform::Task> child;

  bool reported() const { return !completion; }

  void report(bool ok, std::string message) {
    if (reported()) return;
    auto call = std::exchange(completion, nullptr);
    // Letting go of the child also breaks the cycle child -> handler -> request -> child.
    child.reset();
    call(ok, std::move(message));
  }
};

// Takes what is in the pipe now, up to the drain bound, without waiting for more.
void drainWithoutBlocking(platform::FileHandle& readEnd, platform::Bytes& output) {
  std::size_t drained = 0;
  while (drained < exitDrainLimit) {
    bool atEnd = false;
    const platform::Bytes piece = readEnd.readAvailableNow(exitDrainLimit - drained, atEnd);
    drained += piece.size();
    output += piece;
    if (atEnd || piece.empty()) break;
  }
}

}  // namespace

void ShowServices::requestStop(StopCompletion completion) {
  auto request = std::make_shared<StopRequest>();
  // An accepted stop marks the supervised run's coming end as asked for. Its end may be
  // handled before this report: while a request is out, an end counts as asked for too.
  std::shared_ptr<ServiceRun> run = run_;
  if (run != nullptr) ++run->stopRequestsOut;
  // Reported only from this object's own calls and posts, so `this` is there.
  request->completion = [this, run, completion = std::move(completion)](bool ok,
                                                                        std::string message) {
    if (run != nullptr) {
      --run->stopRequestsOut;
      if (ok) run->stopAccepted = true;
    }
    // The request reaches whichever copy serves, an adopted one too.
    if (ok) (void)lifeCycle_.fire(Event::stopAccepted);  // no effect: a state change only
    completion(ok, std::move(message));
  };
  request->child = node({"stop"});

  // One pipe for both streams, so that the output arrives in the order it was written.
  auto pipe = platform::Pipe::create();
  request->child->setStandardOutput(pipe);
  request->child->setStandardError(pipe);

  // The output is collected while the stop child runs, so that a child that writes more than
  // the pipe holds is not held up until the bound.
  auto output = std::make_shared<platform::Bytes>();
  pipe->fileHandleForReading().setReadabilityHandler(
      [output](platform::FileHandle& readEnd) { output->append(readEnd.availableData()); });

  // Runs on the waiter thread once the stop child has been reaped. The answer is the stop
  // child's: what is in the pipe now is taken without blocking and the pipe is closed, even
  // when a process it left behind still holds the other end.
  request->child->setTerminationHandler([pipe, request, output, link = link_](platform::Task&) {
    platform::FileHandle& readEnd = pipe->fileHandleForReading();
    readEnd.setReadabilityHandler({});  // waits for a call under way
    drainWithoutBlocking(readEnd, *output);
    readEnd.close();
    Link::post(link, [request, text = text::lenientDecodeUtf8(*output)](ShowServices&) mutable {
      if (request->reported()) return;
      const bool ok = request->child->terminationStatus() == 0;
      request->report(ok, std::move(text));
    });
  });

  if (const auto launched = request->child->launch(); !launched) {
    // No handler runs for a child that never started, so this is the only report.
    request->report(false, launched.error().description);
    return;
  }

  // A stop child that does not answer, or leaves something behind that holds the pipe,
  // must not keep a quit or an import pending for ever: past the bound the request counts
  // as refused, and the whole group of the stop child is killed so that the read ends.
  Link::postAfter(link_, stopRequestBound, [request](ShowServices&) {
    if (request->reported()) return;
    request->child->signalProcessGroup(platform::Signal::kill);
    request->report(false, stopTimedOutMessage);
  });
}

void ShowServices::boundEnd() {
  // The show services accepted the stop, so ending them now loses nothing the operator
  // still relies on; a child that lingers anyway would hold a quit open for ever.
  auto child = launcher;
  if (child == nullptr) return;
  Link::postAfter(link_, serviceTermBound, [child](ShowServices& self) {
    if (!child->isRunning()) return;
    child->signalProcessGroup(platform::Signal::terminate);
    Link::postAfter(self.link_, serviceKillBound, [child](ShowServices&) {
      if (child->isRunning()) child->signalProcessGroup(platform::Signal::kill);
    });
  });
}

}  // namespace vessaro
