#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "platform/pipe.h"
#include "platform/task.h"
#include "supervision/exit_drain.h"
#include "supervision/service_output.h"
#include "supervision/show_control_news.h"
#include "supervision/show_services.h"
#include "text/utf8.h"

namespace vessaro {
namespace {

// The copy's last lines say why and where the page is served.
std::string whyNotOpened(const std::string& errorOutput, int status) {
  ServiceOutput lines;
  lines.append(errorOutput);
  std::string reason = lines.lastLines();
  if (reason.empty())
    reason = "The show services ended with status " + std::to_string(status) + ".";
  return reason;
}

}  // namespace

void ShowServices::launchShowControlCopy() {
  // The copy writes to the program's own standard output. Its standard error passes through
  // here: it is still printed, and it says why the page could not be written or opened when
  // the copy could not bring it up (in a line of its own, or with a non-zero status).
  auto copy = node({});
  auto pipe = platform::Pipe::create();
  copy->setStandardError(pipe);
  auto output = std::make_shared<platform::Bytes>();
  const auto keep = [output](std::string_view piece) {
    output->append(piece.substr(0, exitDrainLimit - std::min(exitDrainLimit, output->size())));
  };
  pipe->fileHandleForReading().setReadabilityHandler(
      [keep](platform::FileHandle& readEnd) { keep(readEnd.availableData()); });
  // On the waiter thread once the copy has been reaped; the pipe lives until then.
  copy->setTerminationHandler([pipe, output, keep, link = link_](platform::Task& ended) {
    platform::FileHandle& readEnd = pipe->fileHandleForReading();
    readEnd.setReadabilityHandler({});  // waits for a call under way
    drainAfterExit(readEnd, keep);
    readEnd.close();
    const int status = ended.terminationStatus();
    Link::post(link, [status, text = text::lenientDecodeUtf8(*output)](ShowServices& self) {
      for (std::size_t begin = 0, end; begin < text.size(); begin = end + 1) {
        end = std::min(text.find('\n', begin), text.size());
        if (end > begin) self.workspace_.reportOnConsole(text.substr(begin, end - begin));
      }
      if (self.state() == State::closed) return;
      if (auto line = lineFrom(text, pageFailureMarker)) {
        self.listener_.showControlNotOpened(pageNotWrittenText(*line));
      } else if (auto notOpened = lineFrom(text, pageNotOpenedMarker)) {
        self.listener_.showControlNotOpened(std::move(*notOpened));
      } else if (status != 0) {
        self.listener_.showControlNotOpened(whyNotOpened(text, status));
      }
    });
  });
  if (auto launched = copy->launch(); !launched) {
    pipe->fileHandleForReading().setReadabilityHandler({});
    copy->setTerminationHandler({});
    listener_.showControlNotOpened(launched.error().description);
  }
}

}  // namespace vessaro
