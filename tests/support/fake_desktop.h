#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop.h"
#include "platform/termination_sequence.h"

namespace vessaro::testing {

// A desktop for tests. The thread that creates it is the main thread. Dialogs answer from a
// script and are recorded; the main queue is pumped by the test (runUntil); delayed work and
// timers run on a virtual clock that only advance() moves, so waits cost no real time.
class FakeDesktop : public platform::Desktop {
 public:
  struct RecordedAlert {
    platform::Alert alert;
    bool broughtToFront = false;  // the program was brought to the front right before
  };

  class FakeStatusButton : public platform::StatusButton {
   public:
    void setImage(std::optional<platform::Image> image) override { this->image = std::move(image); }
    void setToolTip(std::string toolTip) override { this->toolTip = std::move(toolTip); }
    void setAppearsDisabled(bool disabled) override { appearsDisabled = disabled; }
    std::optional<platform::Image> image;
    std::string toolTip;
    std::optional<bool> appearsDisabled;  // never set until someone sets it
  };

  class FakeStatusItem : public platform::StatusItem {
   public:
    explicit FakeStatusItem(bool withButton);
    platform::StatusButton* button() override { return button_.get(); }
    void setMenu(std::shared_ptr<platform::Menu> menu) override {
      this->menu = std::move(menu);
      if (menuAttached && this->menu != nullptr) menuAttached(*this->menu);
    }
    bool isShown() const override { return shown; }
    void setShownHandler(std::function<void()> handler) override {
      shownHandler = std::move(handler);
    }
    FakeStatusButton* fakeButton() { return button_.get(); }
    // A tray host appears (true) or goes away (false), and the item tells its owner.
    void setShown(bool nowShown) {
      shown = nowShown;
      if (shownHandler) shownHandler();
    }
    std::shared_ptr<platform::Menu> menu;
    bool shown = true;  // a tray on the desktop shows it
    std::function<void()> shownHandler;
    std::function<void(platform::Menu&)> menuAttached;  // the desktop's statusMenuAttached

   private:
    std::unique_ptr<FakeStatusButton> button_;
  };

  FakeDesktop();
  ~FakeDesktop() override;

  // --- platform::Desktop ---
  void setDelegate(platform::ApplicationDelegate* delegate) override { delegate_ = delegate; }
  int run() override;
  void setMainMenu(std::shared_ptr<platform::Menu> menu) override { mainMenu = std::move(menu); }
  void terminate() override;
  void replyToApplicationShouldTerminate(bool shouldTerminate) override;
  std::unique_ptr<platform::StatusItem> createStatusItem() override;
  std::optional<platform::Image> imageNamed(const std::string& name) override;
  std::optional<platform::Image> systemSymbolImage(const std::string& name,
                                                   const std::string& description) override;
  void showMenuWindow(std::string title, std::shared_ptr<platform::Menu> menu) override;
  void hideMenuWindow() override;
  void showAlert(platform::Alert alert, bool bringToFront,
                 std::function<void(int answer)> answered) override;
  void showOpenPanel(platform::OpenPanel panel, bool bringToFront,
                     std::function<void(platform::OpenPanelResult)> answered) override;
  std::unique_ptr<platform::ProgressPanel> showProgress(std::string title,
                                                        std::function<void()> cancel) override;
  void openURL(const std::string& address, platform::OpenFailure failed = {}) override;
  void activateFileViewerSelecting(const std::vector<std::filesystem::path>& paths,
                                   platform::OpenFailure failed = {}) override;
  bool postNotification(platform::Notification notification) override;
  void reportOnConsole(const std::string& line) override { consoleLines.push_back(line); }
  void dispatchAsync(std::function<void()> work) override;
  void dispatchAfter(std::chrono::milliseconds delay, std::function<void()> work) override;
  std::unique_ptr<Timer> scheduledTimer(std::chrono::milliseconds interval, bool repeats,
                                        std::function<void(Timer&)> tick) override;
  std::chrono::system_clock::time_point now() override;
  bool keyPressesAllowed() override { return allowsKeyPresses; }
  void showHowToAllowKeyPresses(platform::OpenFailure failed = {}) override;
  std::vector<std::filesystem::path> applicationSupportDirectories() override {
    return supportDirectories;
  }
  std::optional<std::filesystem::path> userConfigurationDirectory() override {
    return configurationDirectory;
  }
  std::optional<std::filesystem::path> resourceDirectory() override { return resources; }
  std::filesystem::path bundlePath() override { return bundle; }

  // --- driving the fake ---
  // Runs queued main-queue work until `done` holds or the real-time limit passes.
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Runs the main-queue work that is queued now (and what it queues in turn).
  void drainMainQueue();
  // Lets real time pass while running main-queue work (for "nothing happens" checks).
  void runFor(std::chrono::milliseconds realTime);
  // Moves the virtual clock, running delayed work and timer ticks as they come due, in order.
  void advance(std::chrono::milliseconds virtualTime);
  std::chrono::milliseconds virtualElapsed() const { return virtualNow_; }
  // Chooses a menu item as a person would: its handler, or the named application action.
  void choose(const platform::MenuItem& item);
  std::size_t activeTimerCount() const;
  // The progress panel on show, if any, as a person sees it; cancelProgress() presses its
  // Cancel button (when allowed).
  struct ShownProgress {
    std::string title;
    double fraction = 0;
    std::string text;
    bool cancelAllowed = true;
    std::function<void()> cancel;
  };
  std::shared_ptr<ShownProgress> progress;  // null when none shows
  int progressPanelsShown = 0;
  bool cancelProgress();
  std::size_t pendingDelayedWork() const { return delayed_.size(); }
  bool onMainThread() const { return std::this_thread::get_id() == mainThread_; }

  // --- what the program did (main thread only) ---
  std::vector<std::string> events;  // "activate", "alert:<message>", "panel", "open:<address>",
                                    // "reveal:<path>", "prompt", "terminate", "hide", "about",
                                    // "willTerminate", "notify:<summary>", "window:show",
                                    // "window:hide"
  // The menu window as the person sees it: shown or not, its title and the menu it holds.
  bool menuWindowShown = false;
  std::string menuWindowTitle;
  std::shared_ptr<platform::Menu> menuWindowMenu;
  std::vector<RecordedAlert> alerts;
  std::vector<platform::OpenPanel> panels;
  std::vector<std::string> openedURLs;
  std::vector<std::vector<std::filesystem::path>> revealed;
  std::vector<platform::Notification> notifications;  // shown ones, with their actions
  std::vector<std::string> consoleLines;
  int keyPressHelpShown = 0;
  int terminateRequests = 0;
  bool ended = false;  // the termination sequence finished
  std::shared_ptr<platform::Menu> mainMenu;
  FakeStatusItem* lastStatusItem = nullptr;  // owned by whoever asked for it

  // --- scripted answers and settings ---
  // Answers for alerts in order; when empty, the first button (or the default OK).
  std::deque<int> alertAnswers;
  // Runs while an alert is open, right before it answers (from the answer's main-queue task).
  std::function<void(const platform::Alert&)> duringAlert;
  // Runs when a status item gets its menu, before the program goes on: a test sees the menu
  // as it is attached and can follow its items from then on.
  std::function<void(platform::Menu&)> statusMenuAttached;
  std::deque<platform::OpenPanelResult> panelAnswers;  // empty: cancelled
  bool allowsKeyPresses = false;
  bool statusItemHasButton = true;
  bool statusItemShown = true;      // false: the desktop has no tray (yet)
  bool notificationService = true;  // without one, notifications show nothing
  // Set: every open, reveal and key-press help page fails with this reason, told through the main
  // queue as a real opener tells it later.
  std::optional<std::string> openFailure;
  std::optional<std::filesystem::path> configurationDirectory;
  std::set<std::string> resourceImages;  // names imageNamed finds
  std::vector<std::filesystem::path> supportDirectories;
  std::optional<std::filesystem::path> resources;
  std::filesystem::path bundle = "/opt/vessaro/bin/vessaro";
  std::chrono::system_clock::time_point wallClockStart;  // now() = this + virtual time

 private:
  class FakeTimer;
  struct Delayed {
    std::chrono::milliseconds due;
    unsigned long sequence;
    std::function<void()> work;
  };

  bool runOneQueued();
  int answerAlert(const platform::Alert& alert);
  platform::OpenPanelResult answerPanel();
  void answerOpen(platform::OpenFailure& failed);
  void record(std::string event);

  std::thread::id mainThread_;
  platform::ApplicationDelegate* delegate_ = nullptr;
  platform::TerminationSequence termination_;

  mutable std::mutex queueMutex_;
  std::condition_variable queueChanged_;
  std::deque<std::function<void()>> queue_;

  std::chrono::milliseconds virtualNow_{0};
  unsigned long sequence_ = 0;
  std::vector<Delayed> delayed_;
  std::set<FakeTimer*> timers_;
};

}  // namespace vessaro::testing
