#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/import_job.h"
#include "quit/relaunch.h"
#include "shell/app_delegate.h"
#include "supervision/app_log.h"

namespace vessaro {

// The tests' window into the controller's parts and their private state.
class AppDelegateTestAccess {
 public:
  static ShowServices& services(AppDelegate& c) { return c.services; }
  static ImportRun& importRun(AppDelegate& c) { return c.importRun; }
  static QuitGate& quitGate(AppDelegate& c) { return c.quitGate; }
  static PermissionWatch& permissionWatch(AppDelegate& c) { return c.permissionWatch; }

  static const std::shared_ptr<platform::Task>& launcher(AppDelegate& c) {
    return c.services.supervisedChild();
  }
  static std::unique_ptr<platform::StatusItem>& statusItem(AppDelegate& c) { return c.statusItem; }
  static std::shared_ptr<platform::MenuItem>& stateItem(AppDelegate& c) { return c.stateItem; }
  // The log file app.log is open on, if any.
  static std::shared_ptr<const platform::FileHandle> appLog(AppDelegate& c) {
    return c.services.log().openHandle();
  }
  static bool quitting(AppDelegate& c) { return c.quitGate.quitting(); }
  static bool relaunchAfterQuit(AppDelegate& c) { return c.quitGate.relaunchAfterQuit(); }
  // As after "Restart Now", without the quit it asks for.
  static void askRestart(AppDelegate& c) { c.quitGate.restartAsked(); }
  static bool accessibilityPolls(AppDelegate& c) { return c.permissionWatch.polls(); }
  // The services accepted the import's stop; the import gives them a moment to end.
  static bool importWaitsForTheDelay(AppDelegate& c) {
    return c.importRun.state() == ImportRun::State::waitingForDelay;
  }
  // An import waits for the services' stop, or works on the files.
  static bool importPending(AppDelegate& c) {
    using State = ImportRun::State;
    switch (c.importRun.state()) {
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
  // An import works on the files, or its result is still on screen.
  static bool importRunning(AppDelegate& c) {
    return c.importRun.works() || c.importRun.state() == ImportRun::State::reporting;
  }
  static void cancelImport(AppDelegate& c) { c.importRun.cancelImport(); }
  static bool servicesAdopted(AppDelegate& c) {
    return c.services.state() == ShowServices::State::adopted;
  }
  static const PathLayout& paths(AppDelegate& c) { return c.paths; }

  static void setState(AppDelegate& c, std::string_view s) { c.setState(s); }
  static std::shared_ptr<platform::Task> node(AppDelegate& c, std::vector<std::string> extra) {
    return c.services.node(std::move(extra));
  }
  static void startServices(AppDelegate& c) { c.services.startServices(); }
  static void requestStop(AppDelegate& c, ShowServices::StopCompletion completion) {
    c.services.requestStop(std::move(completion));
  }
  static std::shared_ptr<platform::Task> relaunchCommand(AppDelegate& c) {
    return vessaro::relaunchCommand(c.desktop.bundlePath());
  }
  static void performImport(AppDelegate& c, const std::filesystem::path& source) {
    c.importRun.performImport(source);
  }
  static void checkAccessibility(AppDelegate& c) { c.permissionWatch.checkAccessibility(); }
};

}  // namespace vessaro
