#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/main_queue.h"
#include "platform/application_delegate.h"
#include "platform/menu.h"

namespace vessaro::platform {

struct Alert {
  std::string messageText;
  std::string informativeText;
  std::vector<std::string> buttons;  // in the order added; none: one default "OK"
};
// Answers of a modal alert: the first added button, the second.
inline constexpr int alertFirstButtonReturn = 1000;
inline constexpr int alertSecondButtonReturn = 1001;

struct OpenPanel {
  std::string message;
  std::string prompt;  // the accepting button's title
  bool canChooseDirectories = false;
  bool canChooseFiles = true;
};
inline constexpr int modalResponseOK = 1;
inline constexpr int modalResponseCancel = 0;

struct OpenPanelResult {
  int response = modalResponseCancel;
  std::optional<std::filesystem::path> url;
};

// A desktop notification. Each action is a button of the notification; its handler runs on
// the main thread when the person picks it.
struct Notification {
  struct Action {
    std::string label;
    std::function<void()> handler;
  };
  std::string summary;
  std::string body;
  std::vector<Action> actions;
};

struct Image {
  enum class Kind { resource, systemSymbol };
  Kind kind = Kind::resource;
  std::string name;
  std::filesystem::path file;  // where a resource image was found
  bool isTemplate = false;
  int width = 0;  // points; 0: as supplied
  int height = 0;
  std::string accessibilityDescription;
};

// The visible part of a status item; not every desktop has one.
class StatusButton {
 public:
  virtual ~StatusButton() = default;
  virtual void setImage(std::optional<Image> image) = 0;
  virtual void setToolTip(std::string toolTip) = 0;
  virtual void setAppearsDisabled(bool disabled) = 0;
};

class StatusItem {
 public:
  virtual ~StatusItem() = default;
  virtual StatusButton* button() = 0;  // null when the desktop shows no button
  virtual void setMenu(std::shared_ptr<Menu> menu) = 0;
  // Whether a tray on the desktop shows the item now. Where there is none yet, the item keeps
  // its state and shows up, with that state, once a tray appears.
  virtual bool isShown() const { return true; }
  // Told, on the main thread, each time isShown() changes: a tray host appeared or went away.
  virtual void setShownHandler(std::function<void()> /*handler*/) {}
};

// A window that shows how far a long piece of work has come, with a Cancel button. It does
// not block: the menu and the alerts go on working while it shows. Destroying it closes it.
class ProgressPanel {
 public:
  virtual ~ProgressPanel() = default;
  // `fraction` from 0 to 1; the text says what is being done and how much of it is done.
  virtual void setProgress(double fraction, std::string text) = 0;
  virtual void setCancelAllowed(bool allowed) = 0;
};

// Told, on the main thread and at most once, that what the desktop was asked to open could not
// be opened, with the reason in a sentence. Not called when it opened, nor when the desktop's
// opener is still busy after a while (it is then showing it, or in a program that runs on).
using OpenFailure = std::function<void(std::string reason)>;

// The desktop's dialogs. Called on the main thread.
class Dialogs {
 public:
  // Shows `alert`, modal to the person, and returns at once; no event loop runs inside this
  // call. `answered` gets the answer later, on the main queue (never inside this call): the
  // first added button answers alertFirstButtonReturn, the second alertSecondButtonReturn.
  // With `bringToFront` the program is raised first and the dialog takes the focus.
  virtual void showAlert(Alert alert, bool bringToFront,
                         std::function<void(int answer)> answered) = 0;
  // The folder panel in the same way: `answered` gets the choice later, on the main queue.
  virtual void showOpenPanel(OpenPanel panel, bool bringToFront,
                             std::function<void(OpenPanelResult)> answered) = 0;
  // Shows a progress panel; `cancel` runs on the main thread when the person cancels.
  virtual std::unique_ptr<ProgressPanel> showProgress(std::string title,
                                                      std::function<void()> cancel) = 0;

 protected:
  ~Dialogs() = default;
};

// The program's place in the desktop's tray, or the window that stands in for it. Called on the
// main thread.
class Tray {
 public:
  // The program's item in the desktop's tray.
  virtual std::unique_ptr<StatusItem> createStatusItem() = 0;
  virtual std::optional<Image> imageNamed(const std::string& name) = 0;
  virtual std::optional<Image> systemSymbolImage(const std::string& name,
                                                 const std::string& accessibilityDescription) = 0;

  // A small window, titled `title`, that holds the menu's items as a window's controls: a
  // label for an entry without an action, a check box for a checkable one, a button for each
  // other command, in the menu's order, following the items' titles and enabled state. It
  // stands in for a status menu that no tray shows. Showing it again brings it to the front;
  // closing it only hides it.
  virtual void showMenuWindow(std::string title, std::shared_ptr<Menu> menu) = 0;
  virtual void hideMenuWindow() = 0;

 protected:
  ~Tray() = default;
};

// Opening addresses and files, notifications and the console. Called on the main thread.
class Workspace {
 public:
  // Each reports a failure to `failed` when given one.
  virtual void openURL(const std::string& address, OpenFailure failed = {}) = 0;
  virtual void activateFileViewerSelecting(const std::vector<std::filesystem::path>& paths,
                                           OpenFailure failed = {}) = 0;

  // Notifications. False, with nothing shown, when the desktop has no notification service.
  virtual bool postNotification(Notification notification) = 0;
  // A line for whoever started the program from a terminal (standard error), for what the
  // desktop cannot show.
  virtual void reportOnConsole(const std::string& line) = 0;

 protected:
  ~Workspace() = default;
};

// The key-press permission: may this session send synthetic key presses. Called on the main
// thread.
class KeyPressPermission {
 public:
  virtual bool keyPressesAllowed() = 0;
  // Shows the desktop's way to grant it (here: opens a help page, which can fail).
  virtual void showHowToAllowKeyPresses(OpenFailure failed = {}) = 0;

 protected:
  ~KeyPressPermission() = default;
};

// What the program needs of the desktop it runs on: the application object, and the small
// interfaces that the parts take. Everything here is called on the main thread, except
// dispatchAsync, which any thread may call.
class Desktop : public MainQueue,
                public Dialogs,
                public Tray,
                public Workspace,
                public KeyPressPermission {
 public:
  virtual ~Desktop() = default;

  // The application object.
  virtual void setDelegate(ApplicationDelegate* delegate) = 0;  // not owned
  virtual int run() = 0;  // the event loop; returns when the program has terminated
  virtual void setMainMenu(std::shared_ptr<Menu> menu) = 0;
  // Starts the termination sequence: asks the delegate's quit gate; "now" ends the run after
  // applicationWillTerminate; "later" waits for the reply; a reply given while the gate is
  // still being asked decides the outcome.
  virtual void terminate() = 0;
  virtual void replyToApplicationShouldTerminate(bool shouldTerminate) = 0;

  // Locations.
  virtual std::vector<std::filesystem::path> applicationSupportDirectories() = 0;
  // The user's configuration folder (XDG_CONFIG_HOME); none when the desktop has none.
  virtual std::optional<std::filesystem::path> userConfigurationDirectory() = 0;
  virtual std::optional<std::filesystem::path> resourceDirectory() = 0;
  virtual std::filesystem::path bundlePath() = 0;  // what a relaunch starts
};

}  // namespace vessaro::platform
