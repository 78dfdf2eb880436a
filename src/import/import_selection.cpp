#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/files.h"
#include "shell/app_delegate.h"
#include "shell/bounds.h"

namespace vessaro {
namespace {

namespace files = platform::files;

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
    if (files::exists(candidate / "show.sqlite")) return candidate;
  }
  return std::nullopt;
}

}  // namespace

void AppDelegate::importEarlier() {
  // A second import behind a pending one could copy while the services the first one
  // restarts are running, so it is refused instead of queued.
  if (importPending) {
    runAlert("Import in progress",
             importJob == nullptr ? "An import is already waiting for the show services to stop."
                                  : "An import is already under way.");
    return;
  }

  desktop.raiseToFront();
  const auto chosen = runFolderPanel(platform::OpenPanel{.message = panelMessage,
                                                         .prompt = "Import",
                                                         .canChooseDirectories = true,
                                                         .canChooseFiles = false});
  if (chosen.response != platform::modalResponseOK || !chosen.url || quitDecided()) return;

  const auto source = importSource(*chosen.url);
  if (!source) {
    runAlert("Nothing to import",
             "That folder doesn't contain Vessaro show data (.runtime/show.sqlite).");
    return;
  }

  // The only alert that does not bring the program to the front: the panel just did.
  const int answer = runAlert(confirmMessage, confirmInformative, {"Import", "Cancel"},
                              /*bringToFront=*/false);
  if (answer != platform::alertFirstButtonReturn || quitDecided()) return;

  // Show services that another copy serves are asked to stop like our own child: the stop
  // command reaches whichever copy serves.
  const bool ownChildRuns = launcher != nullptr && launcher->isRunning();
  if (!ownChildRuns && !servicesAdopted) {
    performImport(*source);
    return;
  }

  importPending = true;
  requestStop([weak = weak_from_this(), source = *source](bool ok, std::string message) {
    auto self = weak.lock();
    if (self == nullptr) return;
    if (ok) {
      self->servicesAdopted = false;
      self->importAfterStop(source);
      return;
    }
    self->importPending = false;
    self->runAlert(postponedMessage, message.empty() ? postponedFallback : std::move(message));
  });
}

void AppDelegate::importAfterStop(std::filesystem::path source) {
  // Exactly one of "the services ended" and "the bound passed" goes on; the other finds the
  // import settled and does nothing.
  struct Deferred {
    std::weak_ptr<AppDelegate> controller;
    std::filesystem::path source;
    bool settled = false;
  };
  auto deferred = std::make_shared<Deferred>(Deferred{weak_from_this(), std::move(source)});

  // Runs the import once the supervised child is gone; while one is held (also one started
  // again in the meantime) it waits for that child's end instead.
  const auto importWhenStopped = [](const auto& again, const std::shared_ptr<Deferred>& d) {
    auto self = d->controller.lock();
    if (self == nullptr || d->settled) return;
    if (self->launcher != nullptr) {
      auto earlier = std::exchange(self->onServiceExit, nullptr);
      self->onServiceExit = [earlier = std::move(earlier), again, d] {
        if (earlier) earlier();
        again(again, d);
      };
      return;
    }
    d->settled = true;
    self->performImport(d->source);
  };

  desktop.dispatchAfter(importDelay, [deferred, importWhenStopped] {
    auto self = deferred->controller.lock();
    if (self == nullptr) return;
    // The delay alone does not prove that the services have ended, and nothing may be
    // copied while they run: wait for their end too, but not for ever.
    if (self->launcher != nullptr) {
      self->desktop.dispatchAfter(importExitBound, [deferred] {
        auto self = deferred->controller.lock();
        if (self == nullptr || deferred->settled) return;
        deferred->settled = true;
        self->importPending = false;
        self->runAlert(postponedMessage, notStoppedInTime);
      });
    }
    importWhenStopped(importWhenStopped, deferred);
  });
}

}  // namespace vessaro
