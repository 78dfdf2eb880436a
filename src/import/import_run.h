#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "import/import_transaction.h"
#include "platform/desktop.h"
#include "platform/life_cycle.h"
#include "platform/main_queue_link.h"

namespace vessaro {

struct ImportJob;
class LeftoverCleanup;

// An import waits this long after an accepted stop, then for the show services' end, up to
// the second bound.
inline constexpr std::chrono::milliseconds importDelay = std::chrono::milliseconds(1500);
inline constexpr std::chrono::milliseconds importExitBound = std::chrono::seconds(10);
// An import still working after this long shows its progress, updated this often.
inline constexpr std::chrono::milliseconds importProgressDelay = std::chrono::milliseconds(1000);
inline constexpr std::chrono::milliseconds importProgressRefresh = std::chrono::milliseconds(200);

// The import of show data from an earlier install: the choice of the folder, the
// confirmation, the stop of the show services and the wait for their end, the transaction on
// its worker thread with its progress and cancel, and the result. Also the settling, at launch,
// of what an import cut short left.
class ImportRun {
 public:
  // The import's life cycle. `closing`: a quit was decided while the files were worked on; the
  // work still ends at a safe point. `closed`: nothing new starts.
  enum class State {
    idle,
    stoppingServices,
    waitingForDelay,  // the stop was accepted; the services get a moment to end
    waitingForEnd,    // then their end is waited for, up to a bound
    working,
    closing,
    closed,
  };
  enum class Event {
    chosen,                // the menu command
    confirmedWhileServed,  // the person confirmed; show services serve
    confirmed,             // the person confirmed; no show services serve
    stopAccepted,
    stopRefused,
    delayPassed,
    servicesGone,     // no child of ours is held any more
    stopBoundPassed,  // the services did not end in time
    workFinished,     // the transaction has handed over its result
    close,            // a quit was decided
  };
  enum class Effect {
    none,
    choose,           // the folder panel and the confirmation
    alertInProgress,  // one import at a time
    askStop,
    awaitDelay,
    awaitEnd,  // the services' end, up to the bound
    startWork,
    alertPostponed,
    alertNotStopped,
    report,
  };
  using Transition = platform::Transition<State, Event, Effect>;
  // Every transition allowed; an event that a state does not list is ignored.
  static constexpr Transition transitions[] = {
      {State::idle, Event::chosen, State::idle, Effect::choose},
      {State::idle, Event::confirmedWhileServed, State::stoppingServices, Effect::askStop},
      {State::idle, Event::confirmed, State::working, Effect::startWork},
      {State::idle, Event::close, State::closed, Effect::none},
      // A second import behind a pending one could copy while the services the first one
      // restarts are running, so it is refused instead of queued.
      {State::stoppingServices, Event::chosen, State::stoppingServices, Effect::alertInProgress},
      {State::stoppingServices, Event::stopAccepted, State::waitingForDelay, Effect::awaitDelay},
      {State::stoppingServices, Event::stopRefused, State::idle, Effect::alertPostponed},
      {State::stoppingServices, Event::close, State::closed, Effect::none},
      // The delay alone does not prove that the services have ended, and nothing may be
      // copied while they run: their end is waited for too, but not for ever.
      {State::waitingForDelay, Event::chosen, State::waitingForDelay, Effect::alertInProgress},
      {State::waitingForDelay, Event::delayPassed, State::waitingForEnd, Effect::awaitEnd},
      {State::waitingForDelay, Event::close, State::closed, Effect::none},
      {State::waitingForEnd, Event::chosen, State::waitingForEnd, Effect::alertInProgress},
      {State::waitingForEnd, Event::servicesGone, State::working, Effect::startWork},
      {State::waitingForEnd, Event::stopBoundPassed, State::idle, Effect::alertNotStopped},
      {State::waitingForEnd, Event::close, State::closed, Effect::none},
      {State::working, Event::chosen, State::working, Effect::alertInProgress},
      {State::working, Event::workFinished, State::idle, Effect::report},
      {State::working, Event::close, State::closing, Effect::none},
      {State::closing, Event::workFinished, State::closed, Effect::report},
  };
  static std::optional<Transition> transition(State from, Event event) {
    return platform::transitionIn(transitions, from, event);
  }

  struct Paths {
    std::filesystem::path dataDir;
    std::filesystem::path appSupport;  // where backups go
  };

  // What the import asks of the rest of the program, on the main thread.
  class Host {
   public:
    // Modal; the answer is neither button once a quit is decided.
    virtual int runAlert(std::string messageText, std::string informativeText,
                         std::vector<std::string> buttons, bool bringToFront) = 0;
    virtual platform::OpenPanelResult runFolderPanel(const platform::OpenPanel& panel) = 0;
    // Show services serve: our child, or another copy's.
    virtual bool servicesServe() = 0;
    // A child of ours is held (running, or its end not handled yet).
    virtual bool servicesHoldChild() = 0;
    virtual void askServicesToStop(std::function<void(bool ok, std::string message)> answer) = 0;
    virtual void startServices() = 0;
    // The import is at a safe point. True when a quit waited for it and goes on from here:
    // then nothing is reported.
    virtual bool importSettled() = 0;
    virtual void notice(std::string summary, std::string body) = 0;

   protected:
    ~Host() = default;
  };

  ImportRun(platform::Desktop& desktop, Paths paths, Host& host);
  ~ImportRun();
  ImportRun(const ImportRun&) = delete;
  ImportRun& operator=(const ImportRun&) = delete;

  State state() const { return state_; }
  // The files are being worked on.
  bool works() const { return state_ == State::working || state_ == State::closing; }

  // The menu command: choose a folder, confirm, stop the services, import, start them again.
  void importEarlier();
  // Imports from `source` at once: the caller has made sure no show services run.
  void performImport(const std::filesystem::path& source);
  // Stops the work at once while it copies; the swap, once begun, runs to its end.
  void cancelImport();
  // The show services' end was handled.
  void servicesEnded();
  void close();
  // At launch, before the show services see the data: an import cut short is settled, and
  // what imports left is removed off the main thread.
  void cleanUpImportLeftovers();

 private:
  friend class AppDelegateTestAccess;
  using Link = platform::MainQueueLink<ImportRun>;

  std::optional<Effect> fire(Event event);
  void chooseAndConfirm();
  void awaitServicesEnd();
  void checkServicesGone();
  void startWork();
  void showImportProgress();
  void refreshImportProgress();
  void report(ImportResult result);

  platform::Desktop& desktop_;
  const Paths paths_;
  Host& host_;
  State state_ = State::idle;
  std::filesystem::path source_;  // of the import under way
  // Counts the waits for the services' end, so that the bound of an earlier one is not
  // taken for that of the wait under way.
  std::uint64_t waits_ = 0;
  std::unique_ptr<ImportJob> importJob;         // the files being worked on
  std::unique_ptr<LeftoverCleanup> leftovers_;  // removes what earlier imports left
  std::shared_ptr<Link> link_;                  // last: closed first
};

}  // namespace vessaro
