#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/enum_names.h"
#include "base/life_cycle.h"
#include "base/main_queue_link.h"
#include "import/import_transaction.h"
#include "platform/desktop.h"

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
  // The import's life cycle. `choosing` and `confirming`: the folder panel or the confirmation
  // is open; `reporting`: the result alert is. None of them blocks: the main queue runs on
  // behind them, and their answers come as events. `closing`: a quit was decided while the
  // files were worked on; the work still ends at a safe point. `closed`: nothing new starts.
  enum class State {
    idle,
    choosing,
    confirming,
    stoppingServices,
    waitingForDelay,  // the stop was accepted; the services get a moment to end
    waitingForEnd,    // then their end is waited for, up to a bound
    working,
    reporting,
    closing,
    closed,
  };
  enum class Event {
    chosen,                // the menu command
    folderCancelled,       // the panel was closed without a folder
    folderWithoutData,     // the folder chosen holds no show data
    folderChosen,          // ... holds some: the confirmation follows
    declined,              // the person did not confirm
    confirmedWhileServed,  // the person confirmed; show services serve
    confirmed,             // the person confirmed (or the caller did); no show services serve
    stopAccepted,
    stopRefused,
    delayPassed,
    servicesGone,     // no child of ours is held any more
    stopBoundPassed,  // the services did not end in time
    workFinished,     // the transaction has handed over its result
    reportAnswered,   // the person closed the result alert
    quitWentOn,       // a quit waited for the work and goes on: nothing is reported
    close,            // a quit was decided
  };
  enum class Effect {
    none,
    choose,   // the folder panel
    confirm,  // the confirmation
    alertNothingToImport,
    alertInProgress,  // one import at a time
    askStop,
    awaitDelay,
    awaitEnd,  // the services' end, up to the bound
    startWork,
    alertPostponed,
    alertNotStopped,
    report,
    startServices,  // again, after the result
  };
  using Transition = vessaro::Transition<State, Event, Effect>;
  // Every transition allowed; an event that a state does not list is ignored.
  static constexpr Transition transitions[] = {
      {State::idle, Event::chosen, State::choosing, Effect::choose},
      {State::idle, Event::confirmed, State::working, Effect::startWork},
      {State::idle, Event::close, State::closed, Effect::none},
      // While the panel or the confirmation is open, a second Import is left to it.
      {State::choosing, Event::folderCancelled, State::idle, Effect::none},
      {State::choosing, Event::folderWithoutData, State::idle, Effect::alertNothingToImport},
      {State::choosing, Event::folderChosen, State::confirming, Effect::confirm},
      {State::choosing, Event::close, State::closed, Effect::none},
      {State::confirming, Event::declined, State::idle, Effect::none},
      {State::confirming, Event::confirmedWhileServed, State::stoppingServices, Effect::askStop},
      {State::confirming, Event::confirmed, State::working, Effect::startWork},
      {State::confirming, Event::close, State::closed, Effect::none},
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
      {State::working, Event::workFinished, State::reporting, Effect::report},
      {State::working, Event::close, State::closing, Effect::none},
      // The show services start again once the person has read the result.
      {State::reporting, Event::reportAnswered, State::idle, Effect::startServices},
      {State::reporting, Event::quitWentOn, State::idle, Effect::none},
      {State::reporting, Event::close, State::closed, Effect::none},
      {State::closing, Event::workFinished, State::closed, Effect::report},
  };
  static std::optional<Transition> transition(State from, Event event) {
    return transitionIn(transitions, from, event);
  }

  struct Paths {
    std::filesystem::path dataDir;
    std::filesystem::path appSupport;  // where backups go
  };

  // What the import asks of the rest of the program, on the main thread.
  class Host {
   public:
    // Shows the alert and returns at once; `answered` gets the answer later, on the main queue
    // (neither button once a quit is decided).
    virtual void showAlert(platform::Alert alert, bool bringToFront,
                           std::function<void(int answer)> answered) = 0;
    // The folder panel, in the same way.
    virtual void showOpenPanel(platform::OpenPanel panel, bool bringToFront,
                               std::function<void(platform::OpenPanelResult)> answered) = 0;
    // Show services serve: our child, or another copy's.
    virtual bool servesShow() = 0;
    // A child of ours is held (running, or its end not handled yet).
    virtual bool holdsChild() = 0;
    virtual void askServicesToStop(std::function<void(bool ok, std::string message)> answer) = 0;
    virtual void startServices() = 0;
    // The import is at a safe point. True when a quit waited for it and goes on from here:
    // then nothing is reported.
    virtual bool importSettled() = 0;
    virtual void notice(std::string summary, std::string body) = 0;

   protected:
    ~Host() = default;
  };

  // Takes only what it uses of the desktop: the main queue and the dialogs (a platform::Desktop
  // gives both).
  ImportRun(MainQueue& mainQueue, platform::Dialogs& dialogs, Paths paths, Host& host);
  ~ImportRun();
  ImportRun(const ImportRun&) = delete;
  ImportRun& operator=(const ImportRun&) = delete;

  State state() const { return lifeCycle_.state(); }
  // The files are being worked on.
  bool works() const { return state() == State::working || state() == State::closing; }
  // The services accepted the stop; the import gives them a moment to end.
  bool waitsForDelay() const { return state() == State::waitingForDelay; }
  // A confirmed import has not ended yet: it waits for the services' stop, or works.
  bool pending() const {
    switch (state()) {
      case State::stoppingServices:
      case State::waitingForDelay:
      case State::waitingForEnd:
      case State::working:
      case State::closing:
        return true;
      default:
        return false;
    }
  }

  // import/import_choice.cpp: the menu command (choose a folder, confirm, stop the services,
  // import, start them again), and the answers of its panel and confirmation.
  void importEarlier();
  void folderAnswered(const platform::OpenPanelResult& chosen);
  void confirmationAnswered(int answer);
  // import/import_work.cpp: imports from `source` at once (the caller has made sure no show
  // services run); stops the work at once while it copies (the swap, once begun, runs to its
  // end).
  void performImport(const std::filesystem::path& source);
  void cancelImport();
  // import/import_report.cpp: the person closed the result alert.
  void reportAnswered();
  // import/import_services_stop.cpp: the show services' end was handled.
  void servicesEnded();
  // import/import_run.cpp: a quit was decided; nothing new starts.
  void close();
  // import/leftover_cleanup.cpp: at launch, before the show services see the data, an import
  // cut short is settled, and what imports left is removed off the main thread.
  void cleanUpImportLeftovers();

 private:
  using Link = MainQueueLink<ImportRun>;

  // import/import_run.cpp: the life cycle, and alerts that only tell. `fire` moves the life
  // cycle on and returns the effect, which the caller carries out; none when the state does
  // not list the event, which is then ignored on purpose.
  std::optional<Effect> fire(Event event);
  void alert(std::string messageText, std::string informativeText);
  // import/import_choice.cpp: hands a dialog's answer to `event` on the main queue, while this
  // run is there.
  template <class Answer>
  std::function<void(Answer)> answerTo(void (ImportRun::*event)(Answer));
  // import/import_services_stop.cpp: the services asked to stop, then a moment for them to
  // end, then their end waited for up to the bound.
  void askStop();
  void awaitServicesEnd();
  void checkServicesGone();
  // import/import_work.cpp: the transaction on its worker thread.
  void startWork();
  // import/import_progress.cpp: the panel of an import that takes a while.
  void showImportProgress();
  void refreshImportProgress();
  // import/import_report.cpp: the result alert.
  void report(ImportResult result);

  MainQueue& mainQueue_;
  platform::Dialogs& dialogs_;
  const Paths paths_;
  Host& host_;
  LifeCycle<Transition, std::size(transitions)> lifeCycle_{transitions, State::idle};
  std::filesystem::path source_;  // of the import under way
  // Counts the waits for the services' end, so that the bound of an earlier one is not
  // taken for that of the wait under way.
  std::uint64_t waits_ = 0;
  std::unique_ptr<ImportJob> importJob;         // the files being worked on
  std::unique_ptr<LeftoverCleanup> leftovers_;  // removes what earlier imports left
  std::shared_ptr<Link> link_;                  // last: closed first
};

// The life cycle's enumerators by their own names, for logs and test failures
// (import/import_run_names.cpp). The stream operators write the same names; being declared
// with the enums, they are seen wherever the enums are printed, so that a test failure
// names them in every test program.
std::string_view name(ImportRun::State state);
std::string_view name(ImportRun::Event event);
std::string_view name(ImportRun::Effect effect);

}  // namespace vessaro
