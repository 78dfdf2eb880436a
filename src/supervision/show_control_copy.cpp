#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "platform/pipe.h"
#include "platform/task.h"
#include "shell/app_delegate.h"
#include "shell/bounds.h"
#include "supervision/exit_drain.h"
#include "supervision/show_control_news.h"
#include "text/utf8.h"

namespace vessaro {

void AppDelegate::launchShowControlCopy() {
  // The copy writes to the program's own streams. Its standard error passes through here, to
  // find the line that says the page could not be written; a copy that cannot even start is of
  // no interest to the operator.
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
  copy->setTerminationHandler([pipe, output, keep, controller = weak_from_this()](platform::Task&) {
    platform::FileHandle& readEnd = pipe->fileHandleForReading();
    readEnd.setReadabilityHandler({});  // waits for a call under way
    drainAfterExit(readEnd, keep);
    readEnd.close();
    auto self = controller.lock();
    if (self == nullptr) return;
    self->desktop.dispatchAsync([controller, text = text::lenientDecodeUtf8(*output)] {
      auto current = controller.lock();
      if (current == nullptr) return;
      for (std::size_t begin = 0, end; begin < text.size(); begin = end + 1) {
        end = std::min(text.find('\n', begin), text.size());
        if (end > begin) current->desktop.reportOnConsole(text.substr(begin, end - begin));
      }
      if (auto line = lineFrom(text, pageFailureMarker)) {
        current->alertPageNotWritten(std::move(*line));
      }
    });
  });
  if (copy->launch()) {
    pipe->fileHandleForReading().setReadabilityHandler({});
    copy->setTerminationHandler({});
  }
}

void AppDelegate::relayShowControlNews(const std::weak_ptr<AppDelegate>& controller,
                                       std::string_view chunk) {
  auto moved = lineFrom(chunk, addressChangedMarker);
  auto failed = lineFrom(chunk, pageFailureMarker);
  if (!moved && !failed) return;
  auto self = controller.lock();
  if (self == nullptr) return;
  self->desktop.dispatchAsync(
      [controller, moved = std::move(moved), failed = std::move(failed)]() mutable {
        auto current = controller.lock();
        if (current == nullptr) return;
        if (moved) current->noticeShowControlMoved(std::move(*moved));
        if (failed) current->alertPageNotWritten(std::move(*failed));
      });
}

// Phones and pages of the old address no longer reach the show, and whatever holds the old
// port (another user's program, say) now answers there: the person must learn the new one.
void AppDelegate::noticeShowControlMoved(std::string line) {
  if (quitDecided()) return;
  platform::Notification notification;
  notification.summary = "The show-control address changed";
  notification.body = std::move(line);
  const std::string consoleLine = "Vessaro: " + notification.body;
  if (!desktop.postNotification(std::move(notification))) desktop.reportOnConsole(consoleLine);
}

void AppDelegate::alertPageNotWritten(std::string line) {
  if (quitDecided()) return;
  runAlert("Vessaro could not open show control",
           line +
               " Make one of these folders yours and writable, then choose Open Show "
               "Control again.");
}

}  // namespace vessaro
