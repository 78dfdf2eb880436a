#include <string>
#include <utility>

#include "import/import_run.h"
#include "import/import_transaction.h"

namespace vessaro {
namespace {

using Outcome = ImportResult::Outcome;

// What stays on disk beside the outcome: the backup, and what could not be removed.
std::string whatStays(const ImportResult& result) {
  std::string text;
  if (!result.backup.empty() && result.outcome != Outcome::complete) {
    text += "\n\nThe backup of your data from before this import is kept in " +
            result.backup.string() + ". Each import adds one; delete those you do not need.";
  }
  if (!result.leftover.empty()) {
    text += std::string("\n\n") +
            (result.outcome == Outcome::complete ? "What the import replaced"
                                                 : "What the import left") +
            " could not all be removed: " + result.leftoverProblem + ". It is in " +
            result.leftover.string() +
            "; Vessaro tries again at its next start, or you may delete it.";
  }
  return text;
}

}  // namespace

void ImportRun::report(ImportResult result) {
  // A quit that waited for this safe point goes on from here; nothing is reported.
  if (host_.importSettled()) {
    fire(Event::quitWentOn);
    return;
  }

  std::string message;
  std::string informative;
  switch (result.outcome) {
    case Outcome::complete:
      message = "Import complete";
      informative =
          "Your earlier events and files are in Vessaro. Starting the show services now." +
          whatStays(result);
      break;
    case Outcome::failed:
      message = "Import failed";
      informative = result.description + whatStays(result);
      break;
    case Outcome::cancelled:
      message = "Import cancelled";
      informative = "Nothing was changed. Starting the show services again." + whatStays(result);
      break;
  }
  host_.showAlert({std::move(message), std::move(informative), {}}, true, [link = link_](int) {
    Link::post(link, [](ImportRun& self) { self.reportAnswered(); });
  });
}

void ImportRun::reportAnswered() {
  // Does nothing once a quit was decided while the alert was open.
  if (fire(Event::reportAnswered) == Effect::startServices) host_.startServices();
}

}  // namespace vessaro
