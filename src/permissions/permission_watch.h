#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/enum_names.h"
#include "base/life_cycle.h"
#include "platform/desktop.h"

namespace vessaro {

// How often the key-press permission is asked for while it is missing.
inline constexpr std::chrono::milliseconds permissionPollInterval = std::chrono::milliseconds(2000);

// The key-press permission, which slide control needs: whether the desktop grants it, the
// marker that remembers an earlier grant, the poll while it is missing, and the prompts.
class PermissionWatch {
 public:
  // `prompting`: the prompt or the alert that asks for the permission is open; another check is
  // left to it. `offeringRestart`: the permission came, and the alert that offers a restart is
  // open.
  enum class State { unwatched, prompting, watching, offeringRestart, closed };
  enum class Event {
    checkedGranted,
    checkedMissing,
    promptAnswered,  // the alert that asked for the permission was closed, or the prompt shown
    tickGranted,     // the poll saw the permission granted
    restartAnswered,
    close,  // a quit was decided
  };
  enum class Effect { none, writeMarker, prompt, watch, offerRestart };
  using Transition = vessaro::Transition<State, Event, Effect>;
  // Every transition allowed; an event that a state does not list is ignored. A poll that may
  // still tick after the grant was seen is left alone: its next tick sees it too.
  static constexpr Transition transitions[] = {
      {State::unwatched, Event::checkedGranted, State::unwatched, Effect::writeMarker},
      {State::unwatched, Event::checkedMissing, State::prompting, Effect::prompt},
      {State::unwatched, Event::close, State::closed, Effect::none},
      {State::prompting, Event::checkedGranted, State::prompting, Effect::writeMarker},
      {State::prompting, Event::checkedMissing, State::prompting, Effect::none},
      {State::prompting, Event::promptAnswered, State::watching, Effect::watch},
      {State::prompting, Event::close, State::closed, Effect::none},
      {State::watching, Event::checkedGranted, State::watching, Effect::writeMarker},
      {State::watching, Event::checkedMissing, State::prompting, Effect::prompt},
      {State::watching, Event::tickGranted, State::offeringRestart, Effect::offerRestart},
      {State::watching, Event::close, State::closed, Effect::none},
      {State::offeringRestart, Event::checkedGranted, State::offeringRestart, Effect::writeMarker},
      {State::offeringRestart, Event::checkedMissing, State::prompting, Effect::prompt},
      {State::offeringRestart, Event::restartAnswered, State::unwatched, Effect::none},
      {State::offeringRestart, Event::close, State::closed, Effect::none},
  };
  static std::optional<Transition> transition(State from, Event event) {
    return transitionIn(transitions, from, event);
  }

  struct Paths {
    std::filesystem::path dataDir;  // holds the marker
    std::string accessibilityPane;
    std::string automationPane;
  };

  // What the watch asks of the rest of the program, on the main thread.
  class Host {
   public:
    // Shows the alert, modal to the person, and returns at once; `answered` gets the answer
    // later on the main queue, neither button once a quit is decided.
    virtual void showAlert(platform::Alert alert, bool bringToFront,
                           std::function<void(int answer)> answered) = 0;
    // What an opener of the help page that failed is told to do.
    virtual platform::OpenFailure tellIfHelpPageNotOpened() = 0;
    // The person chose to restart now: quit, and start again once ended.
    virtual void restart() = 0;
    // Something other than a regular file sits where the marker goes; said once per name.
    virtual void dataFileRefused(std::string name, std::string description) = 0;

   protected:
    ~Host() = default;
  };

  // Takes of the desktop only what it uses: the main queue for its poll, the workspace to open
  // the help pages, and the key-press permission itself (a platform::Desktop converts to each).
  PermissionWatch(MainQueue& mainQueue, platform::Workspace& workspace,
                  platform::KeyPressPermission& permission, Paths paths, Host& host);
  ~PermissionWatch();
  PermissionWatch(const PermissionWatch&) = delete;
  PermissionWatch& operator=(const PermissionWatch&) = delete;

  State state() const { return lifeCycle_.state(); }
  // The poll for the permission runs.
  bool polls() const { return accessibilityTimer != nullptr; }

  // At launch, and from the menu: writes the marker when granted, else asks for the
  // permission and watches for it.
  void checkAccessibility();
  // The menu command.
  void openPermissions();
  void close();

 private:
  // Moves to the next state and carries out the row's effect; false, with nothing done, when the
  // state does not list the event.
  bool take(Event event);
  void carryOut(Effect effect);
  void prompt();
  void promptAnswered(int answer);
  void watch();
  void permissionTick();
  void offerRestart();
  void restartAnswered(int answer);
  void stopTimer();
  void writeGrantMarker();
  bool grantMarkerExists() const;

  MainQueue& mainQueue_;
  platform::Workspace& workspace_;
  platform::KeyPressPermission& permission_;
  const Paths paths_;
  Host& host_;
  LifeCycle<Transition, std::size(transitions)> lifeCycle_{transitions, State::unwatched};
  std::unique_ptr<Timer> accessibilityTimer;
};

// The life cycle's enumerators by their own names, for logs and test failures
// (permissions/permission_watch_names.cpp). The stream operators write the same names; being
// declared with the enums, they are seen wherever the enums are printed, so that a test failure
// names them in every test program.
std::string_view name(PermissionWatch::State state);
std::string_view name(PermissionWatch::Event event);
std::string_view name(PermissionWatch::Effect effect);

}  // namespace vessaro
