#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "import/import_run.h"
#include "permissions/permission_watch.h"
#include "platform/application_delegate.h"
#include "platform/desktop.h"
#include "platform/menu.h"
#include "quit/quit_gate.h"
#include "shell/import_host.h"
#include "shell/path_layout.h"
#include "shell/permission_host.h"
#include "shell/quit_host.h"
#include "shell/services_listener.h"
#include "supervision/show_services.h"

namespace vessaro {

// A tray host may start after the program (both at login): only a tray still missing after
// this long is reported.
inline constexpr std::chrono::milliseconds missingTrayGrace = std::chrono::seconds(10);

// The program's controller: it composes the parts, each of which owns its own state (the show
// services, the import, the quit gate, the permission watch). It builds the menus, routes the
// menu's commands and the desktop's callbacks to the parts, and turns what the parts announce
// into the state line, alerts and notifications. Everything here runs on the main thread; the
// parts' threads never hold it.
//
// Owned by a shared_ptr: the desktop may hold the menu for longer, and menu items, notification
// actions and openers hold the controller weakly and do nothing once it is gone.
class AppDelegate : public platform::ApplicationDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
 public:
  static std::shared_ptr<AppDelegate> create(platform::Desktop& desktop, PathLayout paths,
                                             platform::Environment environment);
  // Only create() can make the key, so every controller is owned by a shared_ptr.
  class Key {
    friend class AppDelegate;
    Key() = default;
  };
  AppDelegate(Key, platform::Desktop& desktop, PathLayout paths, platform::Environment environment);
  ~AppDelegate() override;
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  // Life cycle (shell/launch_sequence.cpp, shell/reopen.cpp, shell/termination.cpp).
  void applicationDidFinishLaunching() override;
  bool applicationShouldHandleReopen(bool hasVisibleWindows) override;
  platform::TerminateReply applicationShouldTerminate() override;
  void applicationWillTerminate() override;

  // Status menu commands (shell/menu_commands.cpp, shell/show_log.cpp,
  // shell/start_at_login.cpp).
  void openShowControl();
  void openCloud();
  void startFromMenu();
  void showData();
  void importEarlier();
  void openPermissions();
  void showLog();
  void toggleStartAtLogin();

  // The parts, read-only: what the person is shown is composed from their queries, and the
  // controller's tests read them the same way. Changes go through the commands above and the
  // desktop's callbacks.
  const ShowServices& servicesPart() const { return services; }
  const ImportRun& importPart() const { return importRun; }
  const QuitGate& quitPart() const { return quitGate; }
  const PermissionWatch& permissionPart() const { return permissionWatch; }

 private:
  // The controller's own adapters, one for each part's host or listener interface: they route
  // what a part asks to the others and to what the person sees.
  friend class ImportHost;
  friend class PermissionHost;
  friend class QuitHost;
  friend class ServicesListener;

  // shell/app_delegate.cpp: the state line, alerts and notices. After a final quit no alert,
  // panel, window or notice shows.
  void setState(std::string_view state);
  // Shows the alert and returns at once: `answered` gets the answer later, on the main queue,
  // while the controller is there; neither button, with nothing shown, once a quit is decided.
  void showAlert(platform::Alert alert, bool bringToFront,
                 std::function<void(int answer)> answered);
  void showOpenPanel(platform::OpenPanel panel, bool bringToFront,
                     std::function<void(platform::OpenPanelResult)> answered);
  // The controller's own alerts: the program comes to the front, the alert has one OK, and
  // what follows it (`then`) runs once the person has closed it.
  void tell(std::string messageText, std::string informativeText,
            std::function<void()> then = nullptr);
  // Posts a notification, or where the desktop shows none, says `consoleLine` on the console
  // (unless it is empty).
  void notify(platform::Notification notification, std::string consoleLine);
  // Tells the person, once per `name` and run, about a file in the data folder.
  void reportDataFileOnce(std::string name, std::string title, std::string text);
  // Something other than a regular file sits where the program writes `name`.
  void dataFileRefused(std::string name, std::string description);

  // shell/launch_sequence.cpp: the data folder belongs to another user.
  void refuseDataFolder();
  // shell/start_at_login.cpp: the check mark from the autostart entry as found on disk.
  void refreshStartAtLogin();
  // shell/open_failure.cpp: what an opener that failed is told to do: show an alert that names
  // what could not be opened (`what`, as in "Vessaro could not open its log") and where it is.
  platform::OpenFailure tellIfNotOpened(std::string what, std::string where);

  // shell/desktop_notices.cpp
  void noticeServicesEndedOnTheirOwn();
  void noticeMissingTray();
  // shell/tray_fallback.cpp: where no tray shows the status menu, a window holds it.
  bool trayShowsMenu() const;
  void showMenuWindow();
  void trayPresenceChanged();

  platform::Desktop& desktop;
  const PathLayout paths;

  // Before the parts, so that they outlive them.
  QuitHost quitHost{*this};
  ServicesListener servicesListener{*this};
  ImportHost importHost{*this};
  PermissionHost permissionHost{*this};

  // The parts, in the order construction makes them; the quit gate goes last, so that the
  // others can still see it while they go.
  QuitGate quitGate;
  ShowServices services;
  ImportRun importRun;
  PermissionWatch permissionWatch;

  // The tray icon and the menus.
  std::unique_ptr<platform::StatusItem> statusItem;
  std::shared_ptr<platform::MenuItem> stateItem;
  // The status-menu entry that shows whether the program starts at login.
  std::shared_ptr<platform::MenuItem> startAtLoginItem;
  // The status menu, also shown in a window where no tray shows it.
  std::shared_ptr<platform::Menu> statusMenu;

  // Data files already told about.
  std::set<std::string> reportedDataFiles;
};

}  // namespace vessaro
