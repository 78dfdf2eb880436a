#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/application_delegate.h"
#include "platform/desktop.h"
#include "platform/file_handle.h"
#include "platform/menu.h"
#include "platform/task.h"
#include "shell/path_layout.h"

namespace vessaro {

struct ServiceRun;
struct ImportJob;
struct ImportResult;
class LeftoverCleanup;

// The program's one controller: it holds all mutable state, and every operation of the
// program is one of its member functions. Each subsystem folder defines its own members.
//
// Owned by a shared_ptr; callbacks that can outlive it hold a weak_ptr and do nothing once
// it is gone. Everything runs on the main thread except the output relay and the two kinds
// of termination handler, which touch only the log (under appLogMutex) and their own run.
class AppDelegate : public platform::ApplicationDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
 public:
  // Called by the stop request exactly once, on the main thread.
  using StopCompletion = std::function<void(bool ok, std::string message)>;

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

  // Life cycle (shell/launch_sequence.cpp, shell/menu_commands.cpp, quit/).
  void applicationDidFinishLaunching() override;
  bool applicationShouldHandleReopen(bool hasVisibleWindows) override;
  platform::TerminateReply applicationShouldTerminate() override;
  void applicationWillTerminate() override;

  // Status menu commands.
  void openShowControl();     // supervision/service_start.cpp
  void openCloud();           // shell/menu_commands.cpp
  void startFromMenu();       // shell/menu_commands.cpp
  void showData();            // shell/menu_commands.cpp
  void importEarlier();       // import/import_selection.cpp
  void openPermissions();     // permissions/permission_check.cpp
  void showLog();             // shell/show_log.cpp
  void toggleStartAtLogin();  // shell/start_at_login.cpp

 private:
  friend class AppDelegateTestAccess;

  // shell/app_delegate.cpp
  void setState(std::string_view state);
  // Brings the program to the front (unless told not to) and runs the alert modally.
  int runAlert(std::string messageText, std::string informativeText,
               std::vector<std::string> buttons = {}, bool bringToFront = true);
  platform::OpenPanelResult runFolderPanel(const platform::OpenPanel& panel);

  // shell/launch_sequence.cpp: the data folder belongs to another user.
  void refuseDataFolder();
  // shell/start_at_login.cpp: the check mark from the autostart entry as found on disk.
  void refreshStartAtLogin();
  // shell/desktop_notices.cpp
  void noticeServicesEndedOnTheirOwn();
  void noticeMissingTray();
  void noticeImportLeftovers(std::string summary, std::string body);

  // supervision/
  std::shared_ptr<platform::Task> node(std::vector<std::string> extraArguments);
  std::shared_ptr<platform::FileHandle> logHandle();  // caller holds appLogMutex
  void rotateLog();                                   // caller holds appLogMutex
  void appendToLog(std::string_view chunk);           // any thread; chunks never interleave
  void startServices();
  static void relayServiceOutput(const std::weak_ptr<AppDelegate>& controller, ServiceRun& run,
                                 platform::FileHandle& readEnd);
  // The relay's steps for one chunk, also used for what is drained at the child's end.
  static void relayChunk(const std::weak_ptr<AppDelegate>& controller, ServiceRun& run,
                         std::string_view chunk);
  static void serviceDidExit(const std::weak_ptr<AppDelegate>& controller,
                             const std::shared_ptr<ServiceRun>& run, platform::Task& child);
  static void finishServiceExit(const std::weak_ptr<AppDelegate>& controller,
                                const std::shared_ptr<platform::Task>& child,
                                const std::shared_ptr<ServiceRun>& run);

  // quit/
  // Once true, nothing new starts: no show services, no page, no alert.
  bool quitDecided() const { return quitting || terminating; }
  void requestStop(StopCompletion completion);
  void finishQuit(const std::shared_ptr<platform::Task>& remembered, bool ok);
  // After an accepted stop: SIGTERM, then SIGKILL, to a child that does not end.
  void boundServiceExit(const std::shared_ptr<platform::Task>& child);
  std::shared_ptr<platform::Task> relaunchCommand() const;

  // import/: the import's files are worked on off the main thread; the controller starts the
  // work, shows its progress after a while, and takes its result.
  void performImport(const std::filesystem::path& source);
  void importAfterStop(std::filesystem::path source);
  void showImportProgress();
  void refreshImportProgress();
  void cancelImport();
  void finishImport(ImportResult result);
  void cleanUpImportLeftovers();  // import/leftover_cleanup.cpp

  // permissions/
  void checkAccessibility();
  void accessibilityTick(platform::Timer& timer);
  void writeAccessibilityMarker();
  bool accessibilityMarkerExists() const;

  // shell/data_file_refusal.cpp: any thread. Tells the person, once per file and run, that
  // something other than a regular file sits where the program writes `name`.
  void reportDataFileRefused(std::string name, std::string description);

  // The controller's fields, in the order construction sets them.
  std::shared_ptr<platform::Task> launcher;
  std::unique_ptr<platform::StatusItem> statusItem;
  std::shared_ptr<platform::MenuItem> stateItem;
  std::shared_ptr<platform::FileHandle> appLog;
  bool quitting = false;
  bool relaunchAfterQuit = false;
  std::unique_ptr<platform::Timer> accessibilityTimer;

  // Beyond those: an import waiting for a stop, the delay or the services' end, and the
  // one piece of work that waits for the supervised child's end.
  bool importPending = false;
  // A quit's stop request runs (further quit requests wait for its answer), or its
  // refusal alert is open (a further refusal shows no second one).
  bool quitStopPending = false;
  bool quitRefusalShown = false;
  // Alerts and panels open now: timers tick inside their modal loops.
  int openModals = 0;
  std::function<void()> onServiceExit;
  std::unique_ptr<ImportJob> importJob;              // the import whose files are being worked on
  bool quitAfterImport = false;                      // a quit waits for that import's safe point
  std::unique_ptr<LeftoverCleanup> leftoverCleanup;  // removes what earlier imports left
  bool terminating = false;                          // applicationWillTerminate has run
  // "Running" because another copy serves (the show services of an earlier run of the
  // program, say): a stop request reaches that copy too.
  bool servicesAdopted = false;
  // Data files already reported as not regular (main thread), and app.log's own note of it
  // (under appLogMutex, so the relay asks for the alert once).
  std::set<std::string> refusedDataFiles;
  bool appLogRefusalReported = false;
  // The status-menu entry that shows whether the program starts at login.
  std::shared_ptr<platform::MenuItem> startAtLoginItem;
  // The supervised child that accepted the program's own stop request: its end was asked for.
  std::shared_ptr<platform::Task> stoppedOnRequest;
  int stopRequestsPending = 0;

  platform::Desktop& desktop;
  const PathLayout paths;
  const platform::Environment environment;
  std::mutex appLogMutex;  // the relays of two runs can overlap at a restart
  // Under appLogMutex: what app.log holds by now, and when its name was last checked.
  std::uint64_t appLogSize = 0;
  std::chrono::steady_clock::time_point appLogCheckedAt;
};

}  // namespace vessaro
