#include "import/import_run.h"

#include <utility>

#include "import/import_job.h"
#include "import/leftover_cleanup.h"
#include "platform/files.h"
#include "text/backup_stamp.h"

namespace vessaro {
namespace {

constexpr const char* panelMessage =
    "Choose the folder of your earlier Vessaro or Halvexo install (the one with the Start file).";
constexpr const char* confirmMessage = "Import show data?";
constexpr const char* confirmInformative =
    "Vessaro stops its show services, keeps a backup of the current data, copies your events, "
    "files, presenter links and show-computer link from the earlier install, then starts again. "
    "The earlier install is not changed.";
constexpr const char* postponedMessage = "Import postponed";
constexpr const char* postponedFallback = "Put live sessions on Standby first.";
constexpr const char* notStoppedInTime =
    "The show services did not stop in time. Nothing was imported.";

// The folder whose entries an import copies: the hidden data folder of an earlier install
// first, else the chosen folder itself. Only the existence of "show.sqlite" counts.
std::optional<std::filesystem::path> importSource(const std::filesystem::path& chosen) {
  for (auto candidate : {chosen / ".runtime", chosen}) {
    if (platform::files::exists(candidate / "show.sqlite")) return candidate;
  }
  return std::nullopt;
}

}  // namespace

ImportRun::ImportRun(platform::Desktop& desktop, Paths paths, Host& host)
    : desktop_(desktop),
      paths_(std::move(paths)),
      host_(host),
      link_(std::make_shared<Link>(desktop, *this)) {}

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

template <class Answer>
std::function<void(Answer)> ImportRun::answerTo(void (ImportRun::*event)(Answer)) {
  return [link = link_, event](Answer answer) {
    Link::post(link, [event, answer = std::move(answer)](ImportRun& self) mutable {
      (self.*event)(std::move(answer));
    });
  };
}

// An alert that only tells; its answer changes nothing.
void ImportRun::alert(std::string messageText, std::string informativeText) {
  host_.showAlert({std::move(messageText), std::move(informativeText), {}}, true, [](int) {});
}

void ImportRun::importEarlier() {
  const auto effect = fire(Event::chosen);
  if (effect == Effect::alertInProgress) {
    alert("Import in progress",
          works() ? "An import is already under way."
                  : "An import is already waiting for the show services to stop.");
  } else if (effect == Effect::choose) {
    desktop_.raiseToFront();
    host_.showOpenPanel(platform::OpenPanel{.message = panelMessage,
                                            .prompt = "Import",
                                            .canChooseDirectories = true,
                                            .canChooseFiles = false},
                        answerTo<const platform::OpenPanelResult&>(&ImportRun::folderAnswered));
  }
}

void ImportRun::folderAnswered(const platform::OpenPanelResult& chosen) {
  if (chosen.response != platform::modalResponseOK || !chosen.url) {
    fire(Event::folderCancelled);
    return;
  }
  const auto source = importSource(*chosen.url);
  if (!source) {
    if (fire(Event::folderWithoutData) == Effect::alertNothingToImport) {
      alert("Nothing to import",
            "That folder doesn't contain Vessaro show data (.runtime/show.sqlite).");
    }
    return;
  }
  if (fire(Event::folderChosen) != Effect::confirm) return;
  source_ = *source;
  // The only alert that does not bring the program to the front: the panel just did.
  host_.showAlert({confirmMessage, confirmInformative, {"Import", "Cancel"}}, false,
                  answerTo<int>(&ImportRun::confirmationAnswered));
}

void ImportRun::confirmationAnswered(int answer) {
  if (answer != platform::alertFirstButtonReturn) {
    fire(Event::declined);
    return;
  }
  // Show services that another copy serves are asked to stop like our own child: the stop
  // command reaches whichever copy serves.
  if (!host_.servesShow()) {
    if (fire(Event::confirmed) == Effect::startWork) startWork();
    return;
  }
  if (fire(Event::confirmedWhileServed) != Effect::askStop) return;
  host_.askServicesToStop([link = link_](bool ok, std::string message) {
    Link::post(link, [ok, message = std::move(message)](ImportRun& self) mutable {
      if (ok) {
        if (self.fire(Event::stopAccepted)) self.awaitServicesEnd();
        return;
      }
      if (!self.fire(Event::stopRefused)) return;
      self.alert(postponedMessage, message.empty() ? postponedFallback : std::move(message));
    });
  });
}

void ImportRun::reportAnswered() {
  // Does nothing once a quit was decided while the alert was open.
  if (fire(Event::reportAnswered) == Effect::startServices) host_.startServices();
}

void ImportRun::awaitServicesEnd() {
  Link::postAfter(link_, importDelay, [](ImportRun& self) {
    if (self.fire(Event::delayPassed) != Effect::awaitEnd) return;
    const auto wait = ++self.waits_;
    if (self.host_.servicesHoldChild()) {
      Link::postAfter(self.link_, importExitBound, [wait](ImportRun& self) {
        if (wait != self.waits_ || !self.fire(Event::stopBoundPassed)) return;
        self.alert(postponedMessage, notStoppedInTime);
      });
    }
    self.checkServicesGone();
  });
}

// Goes on once no child of ours is held; while one is (also one started again meanwhile), the
// next end handled looks again.
void ImportRun::checkServicesGone() {
  if (host_.servicesHoldChild()) return;
  if (fire(Event::servicesGone) == Effect::startWork) startWork();
}

void ImportRun::servicesEnded() {
  Link::post(link_, [](ImportRun& self) { self.checkServicesGone(); });
}

void ImportRun::performImport(const std::filesystem::path& source) {
  // Another import under way keeps its own source.
  if (fire(Event::confirmed) != Effect::startWork) return;
  source_ = source;
  startWork();
}

void ImportRun::cancelImport() {
  if (importJob != nullptr) importJob->shared->stop = true;
}

}  // namespace vessaro
