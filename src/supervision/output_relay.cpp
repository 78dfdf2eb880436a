#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "supervision/chunk_feed.h"
#include "supervision/output_markers.h"
#include "supervision/service_run.h"
#include "supervision/show_control_news.h"
#include "supervision/show_services.h"

namespace vessaro {

// Any thread: the relay's steps for one chunk, also for what is drained at the child's end.
// The common chunk costs one write under the log's lock, one pass over its bytes and a short
// look at its last lines; only a chunk that holds news posts to the main queue.
void ShowServices::relayServiceOutput(const std::shared_ptr<ServiceRun>& run,
                                      std::string_view chunk) {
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

}  // namespace vessaro
