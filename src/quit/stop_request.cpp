#include <memory>
#include <string>
#include <utility>

#include "platform/pipe.h"
#include "platform/task.h"
#include "shell/app_delegate.h"
#include "shell/bounds.h"
#include "text/utf8.h"

namespace vessaro {
namespace {

constexpr const char* stopTimedOutMessage =
    "The show services did not answer the stop request in time.";

// One stop request: what it reports to, and the stop child until the report. Touched on the
// main thread only. The end of the stop child and the time bound race to report; the first
// one wins and the other finds nothing left to do.
struct StopRequest {
  AppDelegate::StopCompletion completion;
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

}  // namespace

void AppDelegate::requestStop(StopCompletion completion) {
  auto request = std::make_shared<StopRequest>();
  // An accepted stop marks the supervised child's coming end as asked for. Its end may be
  // handled before this report: while a request is out, an end counts as asked for too.
  ++stopRequestsPending;
  request->completion = [controller = weak_from_this(), completion = std::move(completion)](
                            bool ok, std::string message) {
    if (auto self = controller.lock()) {
      --self->stopRequestsPending;
      if (ok) self->stoppedOnRequest = self->launcher;
    }
    completion(ok, std::move(message));
  };
  request->child = node({"stop"});

  // One pipe for both streams, so that the output arrives in the order it was written.
  auto pipe = platform::Pipe::create();
  request->child->setStandardOutput(pipe);
  request->child->setStandardError(pipe);

  // Runs on the waiter thread: it may block here until every process holding the pipe has
  // closed it (a grandchild can keep it open after the stop child ended; the bound's kill of
  // the group ends that). The status is read on the main thread, after the end.
  platform::Desktop& mainQueue = desktop;
  request->child->setTerminationHandler([pipe, request, &mainQueue](platform::Task&) {
    std::string output =
        text::lenientDecodeUtf8(pipe->fileHandleForReading().readDataToEndOfFile());
    mainQueue.dispatchAsync([request, output = std::move(output)]() mutable {
      if (request->reported()) return;
      const bool ok = request->child->terminationStatus() == 0;
      request->report(ok, std::move(output));
    });
  });

  if (platform::Failure failure = request->child->launch()) {
    // No handler runs for a child that never started, so this is the only report.
    request->report(false, failure->description);
    return;
  }

  // A stop child that does not answer, or leaves something behind that holds the pipe,
  // must not keep a quit or an import pending for ever: past the bound the request counts
  // as refused, and the whole group of the stop child is killed so that the read ends.
  desktop.dispatchAfter(stopRequestBound, [request] {
    if (request->reported()) return;
    request->child->signalProcessGroup(platform::Signal::kill);
    request->report(false, stopTimedOutMessage);
  });
}

}  // namespace vessaro
