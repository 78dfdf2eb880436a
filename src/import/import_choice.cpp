#include <filesystem>
#include <optional>
#include <utility>

#include "import/import_run.h"
#include "platform/files.h"

namespace vessaro {
namespace {

constexpr const char* panelMessage =
    "Choose the folder of your earlier Vessaro or Halvexo install (the one with the Start file).";
constexpr const char* confirmMessage = "Import show data?";
constexpr const char* confirmInformative =
    "Vessaro stops its show services, keeps a backup of the current data, copies your events, "
    "files, presenter links and show-computer link from the earlier install, then starts again. "
    "The earlier install is not changed.";

// The folder whose entries an import copies: the hidden data folder of an earlier install
// first, else the chosen folder itself. Only the existence of "show.sqlite" counts.
std::optional<std::filesystem::path> importSource(const std::filesystem::path& chosen) {
  for (auto candidate : {chosen / ".runtime", chosen}) {
    if (platform::files::exists(candidate / "show.sqlite")) return candidate;
  }
  return std::nullopt;
}

}  // namespace

// Hands a dialog's answer to `event` on the main queue, while this run is there.
template <class Answer>
std::function<void(Answer)> ImportRun::answerTo(void (ImportRun::*event)(Answer)) {
  return [link = link_, event](Answer answer) {
    Link::post(link, [event, answer = std::move(answer)](ImportRun& self) mutable {
      (self.*event)(std::move(answer));
    });
  };
}

void ImportRun::importEarlier() {
  const auto effect = fire(Event::chosen);
  if (effect == Effect::alertInProgress) {
    alert("Import in progress",
          works() ? "An import is already under way."
                  : "An import is already waiting for the show services to stop.");
  } else if (effect == Effect::choose) {
    host_.showOpenPanel(platform::OpenPanel{.message = panelMessage,
                                            .prompt = "Import",
                                            .canChooseDirectories = true,
                                            .canChooseFiles = false},
                        true,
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
  if (fire(Event::confirmedWhileServed) == Effect::askStop) askStop();
}

}  // namespace vessaro
