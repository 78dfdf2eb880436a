#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "platform/pipe.h"
#include "platform/task.h"
#include "shell/app_delegate.h"
#include "shell/bounds.h"
#include "supervision/exit_drain.h"
#include "supervision/service_output.h"
#include "supervision/show_control_news.h"
#include "text/utf8.h"

namespace vessaro {

void AppDelegate::launchShowControlCopy() {
  // The copy writes to the program's own standard output. Its standard error passes through
  // here: it is still printed, and it says why the page could not be written or opened when
  // the copy could not bring it up (then it ends with a non-zero status).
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
  copy->setTerminationHandler([pipe, output, keep, controller = weak_from_this()](
                                  platform::Task& ended) {
    platform::FileHandle& readEnd = pipe->fileHandleForReading();
    readEnd.setReadabilityHandler({});  // waits for a call under way
    drainAfterExit(readEnd, keep);
    readEnd.close();
    const int status = ended.terminationStatus();
    auto self = controller.lock();
    if (self == nullptr) return;
    self->desktop.dispatchAsync([controller, status, text = text::lenientDecodeUtf8(*output)] {
      auto current = controller.lock();
      if (current == nullptr) return;
      for (std::size_t begin = 0, end; begin < text.size(); begin = end + 1) {
        end = std::min(text.find('\n', begin), text.size());
        if (end > begin) current->desktop.reportOnConsole(text.substr(begin, end - begin));
      }
      if (auto line = lineFrom(text, pageFailureMarker)) {
        current->alertPageNotWritten(std::move(*line));
      } else if (status != 0) {
        current->alertShowControlNotOpened(text, status);
      }
    });
  });
  if (auto launched = copy->launch(); !launched) {
    pipe->fileHandleForReading().setReadabilityHandler({});
    copy->setTerminationHandler({});
    if (!quitDecided()) {
      runAlert("Vessaro could not open show control", launched.error().description);
    }
  }
}

// The copy's last lines say why and where the page is served.
void AppDelegate::alertShowControlNotOpened(const std::string& errorOutput, int status) {
  if (quitDecided()) return;
  ServiceOutput lines;
  lines.append(errorOutput);
  std::string reason = lines.lastLines();
  if (reason.empty()) reason = "The show services ended with status " + std::to_string(status) + ".";
  runAlert("Vessaro could not open show control", std::move(reason));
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
