#pragma once

#include <QApplication>
#include <QMenuBar>
#include <QObject>
#include <QSocketNotifier>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/posix/signal_notifier.h"
#include "platform/qt/desktop_opener.h"
#include "platform/qt/modal_dialogs.h"
#include "platform/qt/notifications.h"
#include "platform/qt/tray_host.h"
#include "platform/session_facts.h"
#include "platform/termination_sequence.h"

namespace vessaro::platform::qt {

class MenuWindow;

// The desktop on Qt 6 Widgets. Thin: each call maps to one Qt facility; the product's
// behaviour stays in the controller.
class QtDesktop : public Desktop {
 public:
  struct Options {
    SessionProbe sessionProbe;    // unset: the real session
    TrayHostProbe trayHostProbe;  // unset: watch the desktop for tray hosts as they come and go
    // How long the desktop's opener may run before it is taken to be showing what it opens.
    std::chrono::milliseconds openerPatience = DesktopOpener::defaultPatience;
    // The kernel's input device that the probe and the key sender look at; empty: /dev/uinput.
    std::string uinputPath;
    // The key-press permission's rule, which the program hands in (the desktop knows nothing
    // of the product); unset: no session may send key presses.
    std::function<bool(const SessionFacts&)> keyPressRule;
  };

  // Makes the application object from the program's path alone: the program reads no
  // command-line arguments. Uses the application object that already exists, if one does.
  explicit QtDesktop(const char* programPath, Options options);
  explicit QtDesktop(const char* programPath) : QtDesktop(programPath, Options{}) {}
  ~QtDesktop() override;
  QtDesktop(const QtDesktop&) = delete;
  QtDesktop& operator=(const QtDesktop&) = delete;

  void setDelegate(ApplicationDelegate* delegate) override { delegate_ = delegate; }
  int run() override;
  void setMainMenu(std::shared_ptr<Menu> menu) override;
  void terminate() override { termination_.terminate(); }
  void replyToApplicationShouldTerminate(bool shouldTerminate) override {
    termination_.reply(shouldTerminate);
  }

  std::unique_ptr<StatusItem> createStatusItem() override;
  std::optional<Image> imageNamed(const std::string& name) override;
  std::optional<Image> systemSymbolImage(const std::string& name,
                                         const std::string& accessibilityDescription) override;

  void showMenuWindow(std::string title, std::shared_ptr<Menu> menu) override;
  void hideMenuWindow() override;
  // Null until the menu window was first shown.
  QWidget* menuWindow();

  // Shown without a loop of their own; the answer comes on the main queue once the person has
  // closed the dialog. A dialog still open when the desktop goes is closed unanswered.
  void showAlert(Alert alert, bool bringToFront, std::function<void(int answer)> answered) override;
  void showOpenPanel(OpenPanel panel, bool bringToFront,
                     std::function<void(OpenPanelResult)> answered) override;
  std::unique_ptr<ProgressPanel> showProgress(std::string title,
                                              std::function<void()> cancel) override;

  void openURL(const std::string& address, OpenFailure failed = {}) override;
  void activateFileViewerSelecting(const std::vector<std::filesystem::path>& paths,
                                   OpenFailure failed = {}) override;

  bool postNotification(Notification notification) override;
  void reportOnConsole(const std::string& line) override;

  void dispatchAsync(std::function<void()> work) override;
  void dispatchAfter(std::chrono::milliseconds delay, std::function<void()> work) override;
  std::unique_ptr<Timer> scheduledTimer(std::chrono::milliseconds interval, bool repeats,
                                        std::function<void(Timer&)> tick) override;
  std::chrono::system_clock::time_point now() override;

  // Where the session's rule allows key presses, the key sender is asked whether it can press
  // them (once for each set of session facts): the answer is yes only when both say so.
  bool keyPressesAllowed() override;
  // The key sender that keyPressesAllowed asks; until one is set the answer is no.
  void setKeySender(std::filesystem::path sender);
  void showHowToAllowKeyPresses(OpenFailure failed = {}) override;

  std::vector<std::filesystem::path> applicationSupportDirectories() override;
  std::optional<std::filesystem::path> userConfigurationDirectory() override;
  std::optional<std::filesystem::path> resourceDirectory() override;
  std::filesystem::path bundlePath() override;

  // A second launch of the program asked this one to come forward.
  void handleReopen();
  // Another process asked this one to quit (`vessaro --quit`): the quit gate decides, as for
  // "Quit Vessaro"; `reply` learns whether the program ends. A request that comes while a quit
  // waits for the gate's reply shares that quit's outcome.
  void handleQuitRequest(std::function<void(bool ends)> reply);
  // Performs one of the application's own actions; a controller's command or none does
  // nothing here.
  void performApplicationAction(MenuAction action);
  // The session is ending: asks the quit gate; false when the quit did not go ahead at once,
  // and the session's end should be cancelled.
  bool sessionMayEnd();

  QMenuBar* mainMenuBar() { return menuBar_.get(); }

 private:
  void onQuitSignal();
  // Keeps the dialog that `show` makes until its answer has been handed on.
  template <class Show, class Answer>
  void keepOpen(Show show, std::function<void(Answer)> answered);

  // The arguments the application object keeps a reference to; before it.
  int argc_ = 1;
  std::string programPath_;
  char* argv_[2] = {nullptr, nullptr};
  std::unique_ptr<QApplication> ownApplication_;  // none when one existed already

  Options options_;
  ApplicationDelegate* delegate_ = nullptr;
  TerminationSequence termination_;
  std::unique_ptr<QObject> context_;  // queued work runs in its name, and dies with it
  std::unique_ptr<QMenuBar> menuBar_;
  std::unique_ptr<MenuWindow> menuWindow_;
  std::map<std::uint64_t, std::unique_ptr<ShownDialog>> openDialogs_;
  std::uint64_t nextDialogId_ = 0;
  std::unique_ptr<QtNotifications> notifications_;  // made on first use: it needs the bus
  // Shared with the file manager's late answers, which hold it weakly.
  std::shared_ptr<DesktopOpener> opener_;
  SignalNotifier signals_;
  std::unique_ptr<QSocketNotifier> signalWatch_;
  std::vector<std::function<void(bool)>> quitReplies_;
  std::filesystem::path keySender_;
  // The key sender's last answer and the session facts it was given.
  struct SenderAnswer {
    SessionFacts facts;
    bool ready = false;
  };
  std::optional<SenderAnswer> senderAnswer_;
  bool launched_ = false;
};

}  // namespace vessaro::platform::qt
