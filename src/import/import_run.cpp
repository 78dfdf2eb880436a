#include "import/import_run.h"

#include <utility>

#include "import/import_job.h"
#include "import/leftover_cleanup.h"

namespace vessaro {

ImportRun::ImportRun(MainQueue& mainQueue, platform::Dialogs& dialogs, Paths paths, Host& host)
    : mainQueue_(mainQueue),
      dialogs_(dialogs),
      paths_(std::move(paths)),
      host_(host),
      link_(std::make_shared<Link>(mainQueue, *this)) {}

// The worker and the leftover removal are waited for (the job's worker goes last in the job);
// what they post after that is dropped.
ImportRun::~ImportRun() {
  link_->close();
}

std::optional<ImportRun::Effect> ImportRun::fire(Event event) {
  const auto row = lifeCycle_.fire(event);
  if (!row) return std::nullopt;
  return row->effect;
}

void ImportRun::close() {
  fire(Event::close);
}

// An alert that only tells; its answer changes nothing.
void ImportRun::alert(std::string messageText, std::string informativeText) {
  host_.showAlert({std::move(messageText), std::move(informativeText), {}}, true, [](int) {});
}

}  // namespace vessaro
