#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/enum_names.h"
#include "base/life_cycle.h"
#include "base/main_queue.h"
#include "base/main_queue_link.h"
#include "platform/desktop.h"
#include "platform/task.h"
#include "supervision/app_log.h"

namespace vessaro {

struct ServiceRun;

// A stop request whose stop child has not answered by then is ended and reported refused.
inline constexpr std::chrono::milliseconds stopRequestBound = std::chrono::seconds(20);
// After an accepted stop, the show services get this long to end before SIGTERM, and then
// this long again before SIGKILL.
inline constexpr std::chrono::milliseconds serviceTermBound = std::chrono::seconds(10);
inline constexpr std::chrono::milliseconds serviceKillBound = std::chrono::seconds(5);

// Where the show services come from and what they work on.
struct ServicesPaths {
  std::filesystem::path nodeBinary;
  std::filesystem::path launchScript;
  std::filesystem::path appRoot;  // their working folder
  std::filesystem::path dataDir;
  std::filesystem::path appLog;
};

// The supervised show services: the child and its start, the relay of its output into the
// log, its end, the stop request, the bounded end after an accepted stop, and show services
// that another copy serves ("adopted"). What happens is announced to a listener; everything
// here runs on the main thread except the relay and the waiter, which hold only a run's own
// state and reach back through the link.
class ShowServices {
 public:
  // The services' life cycle. `closed`: a quit was decided; nothing starts any more, and the
  // end of a child still running is the last thing announced.
  enum class State { stopped, starting, running, adopted, closed };
  enum class Event {
    start,            // asked to start, with no child of ours running
    openShowControl,  // asked to start or to open show control, with our child running
    launchFailed,     // the child could not be started
    announced,        // the child wrote that it serves
    handedOver,       // the child ended, handing over to another copy that serves
    ended,            // the child ended
    stopAccepted,     // a stop request was accepted (it reaches an adopted copy too)
    close,            // a quit was decided
  };
  enum class Effect { none, launch, openShowControl, announceEnd };
  using Transition = vessaro::Transition<State, Event, Effect>;
  // Every transition allowed; an event that a state does not list is ignored. An end is
  // announced in every state, also one that comes after a newer child was started.
  static constexpr Transition transitions[] = {
      {State::stopped, Event::start, State::starting, Effect::launch},
      {State::stopped, Event::openShowControl, State::stopped, Effect::openShowControl},
      // A restart: an earlier child's end was handled after the new child had started.
      {State::stopped, Event::announced, State::running, Effect::none},
      {State::stopped, Event::handedOver, State::adopted, Effect::announceEnd},
      {State::stopped, Event::ended, State::stopped, Effect::announceEnd},
      {State::stopped, Event::close, State::closed, Effect::none},
      {State::starting, Event::start, State::starting, Effect::launch},
      {State::starting, Event::openShowControl, State::starting, Effect::openShowControl},
      {State::starting, Event::launchFailed, State::stopped, Effect::none},
      {State::starting, Event::announced, State::running, Effect::none},
      {State::starting, Event::handedOver, State::adopted, Effect::announceEnd},
      {State::starting, Event::ended, State::stopped, Effect::announceEnd},
      {State::starting, Event::close, State::closed, Effect::none},
      {State::running, Event::start, State::starting, Effect::launch},
      {State::running, Event::openShowControl, State::running, Effect::openShowControl},
      {State::running, Event::announced, State::running, Effect::none},
      {State::running, Event::handedOver, State::adopted, Effect::announceEnd},
      {State::running, Event::ended, State::stopped, Effect::announceEnd},
      {State::running, Event::close, State::closed, Effect::none},
      {State::adopted, Event::start, State::starting, Effect::launch},
      {State::adopted, Event::openShowControl, State::adopted, Effect::openShowControl},
      {State::adopted, Event::handedOver, State::adopted, Effect::announceEnd},
      {State::adopted, Event::ended, State::stopped, Effect::announceEnd},
      {State::adopted, Event::stopAccepted, State::stopped, Effect::none},
      {State::adopted, Event::close, State::closed, Effect::none},
      {State::closed, Event::handedOver, State::closed, Effect::announceEnd},
      {State::closed, Event::ended, State::closed, Effect::announceEnd},
  };
  static std::optional<Transition> transition(State from, Event event) {
    return transitionIn(transitions, from, event);
  }

  // How a child's end is told.
  struct End {
    enum class Kind {
      handedOver,  // another copy serves: the services run on, adopted
      asked,       // a stop request was out or accepted
      onTheirOwn,  // status 0, not asked for
      failed,      // any other status; lastLines says why
    };
    Kind kind;
    std::string lastLines;
  };

  // What the services tell, all on the main thread.
  class Listener {
   public:
    virtual void servicesStateChanged(State state) = 0;
    virtual void servicesEnded(const End& end) = 0;
    virtual void servicesCouldNotStart(std::string why) = 0;
    // Show control: its address changed, or it could not be brought up.
    virtual void showControlMoved(std::string line) = 0;
    virtual void showControlNotOpened(std::string why) = 0;
    // Something in the data folder keeps the log from being written as it should: something
    // other than a regular file where it goes, or another problem, with what to tell.
    virtual void dataFileRefused(std::string name, std::string description) = 0;
    virtual void dataFileProblem(std::string name, std::string title, std::string text) = 0;

   protected:
    ~Listener() = default;
  };

  // Called by the stop request exactly once, on the main thread.
  using StopCompletion = std::function<void(bool ok, std::string message)>;

  // The part's work from other threads comes back through `mainQueue`; what a copy for show
  // control says on its standard error goes to the workspace's console.
  ShowServices(MainQueue& mainQueue, platform::Workspace& workspace, ServicesPaths paths,
               platform::Environment environment, Listener& listener);
  ~ShowServices();
  ShowServices(const ShowServices&) = delete;
  ShowServices& operator=(const ShowServices&) = delete;

  State state() const { return lifeCycle_.state(); }
  // A child of ours is held: started, or ended with its end not yet handled.
  bool holdsChild() const { return launcher != nullptr; }
  // Our own child runs: what a quit waits for (another copy's services are not ours to stop).
  bool ownChildRuns() const { return launcher != nullptr && launcher->isRunning(); }
  // Show services serve the show: our own child, or another copy's that we adopted. What an
  // import must stop before it touches the data.
  bool servesShow() const { return ownChildRuns() || state() == State::adopted; }

  // Starts the show services, or with a child running, opens show control.
  void startServices();
  // With a child running, brings up the show-control page; else starts the services.
  void openShowControl();
  // Asks the services (ours or another copy's) to stop; they may refuse while a show is live.
  void requestStop(StopCompletion completion);
  // After an accepted stop: SIGTERM, then SIGKILL, to the child that does not end.
  void boundEnd();
  // A quit was decided.
  void close();

  // Builds, but does not launch, a child that runs the launch script with the runtime.
  std::shared_ptr<platform::Task> node(std::vector<std::string> extraArguments) const;
  AppLog& log() { return *appLog; }
  const AppLog& log() const { return *appLog; }
  // The child of ours that is held (see holdsChild), null when none is.
  const std::shared_ptr<platform::Task>& supervisedChild() const { return launcher; }

 private:
  using Link = MainQueueLink<ShowServices>;

  void launchServices();
  void launchShowControlCopy();
  // The relay of one chunk of the child's output (its pipe's readability handler, and the
  // drain at its end): into the log and the run's output, and news to the main thread. Any
  // thread, one call at a time for a run (supervision/output_relay.cpp).
  static void relayServiceOutput(const std::shared_ptr<ServiceRun>& run, std::string_view chunk);
  // The end of a run's child (supervision/service_exit.cpp): the termination handler, called
  // once on the waiter thread after the child has been reaped, and what it posts to the main
  // thread, which tells the end.
  static void serviceDidExit(const std::shared_ptr<ServiceRun>& run, platform::Task& ended);
  void finishServiceExit(const std::shared_ptr<platform::Task>& child,
                         const std::shared_ptr<ServiceRun>& run);

  platform::Workspace& workspace_;
  const ServicesPaths paths_;
  const platform::Environment environment_;
  Listener& listener_;
  // The state and its table: `fire` takes a step and returns its row, whose effect the caller
  // then carries out; an event that the state does not list returns none and changes nothing.
  LifeCycle<Transition, std::size(transitions)> lifeCycle_{transitions, State::stopped};
  // The supervised child and its run.
  std::shared_ptr<platform::Task> launcher;
  std::shared_ptr<ServiceRun> run_;
  std::shared_ptr<AppLog> appLog;
  std::shared_ptr<Link> link_;  // last: closed first
};

// The life cycle's enumerators by their own names, for logs and test failures
// (supervision/show_services_names.cpp). The stream operators write the same names; being declared
// with the enums, they are seen wherever the enums are printed, so that a test failure
// names them in every test program.
std::string_view name(ShowServices::State state);
std::string_view name(ShowServices::Event event);
std::string_view name(ShowServices::Effect effect);

}  // namespace vessaro
