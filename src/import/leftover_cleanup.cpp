#include "import/leftover_cleanup.h"

#include <string>
#include <utility>

#include "shell/app_delegate.h"

namespace vessaro {

LeftoverCleanup::LeftoverCleanup(ImportLeftovers leftovers, platform::Desktop& mainQueue,
                                 std::function<void(platform::Result<void>)> done) {
  work_ = std::make_unique<platform::BackgroundWork>(
      [stop = stop_, leftovers = std::move(leftovers), &mainQueue, done = std::move(done)] {
        auto removed = removeImportLeftovers(leftovers, *stop);
        if (stop->load()) return;  // the controller is going away
        mainQueue.dispatchAsync(
            [done, removed = std::move(removed)]() mutable { done(std::move(removed)); });
      });
}

LeftoverCleanup::~LeftoverCleanup() {
  *stop_ = true;
  work_.reset();
}

// Before the show services see the data folder, an import cut short is settled (renames
// only, quick); what it and earlier imports left is then removed off the main thread, and
// what stays is told.
void AppDelegate::cleanUpImportLeftovers() {
  auto leftovers = settleImportLeftovers(paths.dataDir, paths.appSupport);
  if (leftovers.problem) {
    noticeImportLeftovers("Vessaro kept data from an interrupted import",
                          leftovers.problem->description);
  } else if (!leftovers.kept.empty()) {
    noticeImportLeftovers(
        "Vessaro kept data from an interrupted import",
        "The folder " + leftovers.kept.front().string() +
            " holds entries of the data folder that an interrupted import could not put back; "
            "move back what you need, then delete that folder.");
  }
  if (leftovers.trash.empty()) return;
  leftoverCleanup = std::make_unique<LeftoverCleanup>(
      std::move(leftovers), desktop,
      [controller = weak_from_this()](platform::Result<void> removed) {
        auto self = controller.lock();
        if (self == nullptr) return;
        self->leftoverCleanup.reset();
        if (!removed) {
          self->noticeImportLeftovers(
              "Vessaro could not remove what an import left",
              removed.error().description + ". Vessaro tries again at its next start.");
        }
      });
}

// What an import left that the program could not remove, or kept for the person to look at.
void AppDelegate::noticeImportLeftovers(std::string summary, std::string body) {
  platform::Notification notification;
  notification.summary = std::move(summary);
  notification.body = std::move(body);
  const std::string line = "Vessaro: " + notification.summary + ". " + notification.body;
  if (!desktop.postNotification(std::move(notification))) desktop.reportOnConsole(line);
}

}  // namespace vessaro
