#include "import/leftover_cleanup.h"

#include <string>
#include <utility>

#include "import/import_run.h"

namespace vessaro {

LeftoverCleanup::LeftoverCleanup(ImportLeftovers leftovers, MainQueue& mainQueue,
                                 std::function<void(Result<void>)> done) {
  work_ = std::make_unique<platform::BackgroundWork>(
      [stop = stop_, leftovers = std::move(leftovers), &mainQueue, done = std::move(done)] {
        auto removed = removeImportLeftovers(leftovers, *stop);
        if (stop->load()) return;  // the import part is going away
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
void ImportRun::cleanUpImportLeftovers() {
  auto leftovers = settleImportLeftovers(paths_.dataDir, paths_.appSupport);
  if (leftovers.problem) {
    host_.notice(leftovers.kept.empty() ? "Vessaro could not settle an interrupted import"
                                        : "Vessaro kept data from an interrupted import",
                 leftovers.problem->description);
  } else if (!leftovers.kept.empty()) {
    host_.notice(
        "Vessaro kept data from an interrupted import",
        "The folder " + leftovers.kept.front().string() +
            " holds entries of the data folder that an interrupted import could not put back; "
            "move back what you need, then delete that folder.");
  }
  if (leftovers.trash.empty()) return;
  leftovers_ = std::make_unique<LeftoverCleanup>(
      std::move(leftovers), mainQueue_, [link = link_](Result<void> removed) {
        Link::post(link, [removed = std::move(removed)](ImportRun& self) {
          self.leftovers_.reset();
          if (!removed) {
            self.host_.notice(
                "Vessaro could not remove what an import left",
                removed.error().description + ". Vessaro tries again at its next start.");
          }
        });
      });
}

}  // namespace vessaro
