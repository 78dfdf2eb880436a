#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/app_delegate.h"

namespace vessaro {

// The tests' window into the controller's private state and operations.
class AppDelegateTestAccess {
 public:
  static std::shared_ptr<platform::Task>& launcher(AppDelegate& c) { return c.launcher; }
  static std::unique_ptr<platform::StatusItem>& statusItem(AppDelegate& c) { return c.statusItem; }
  static std::shared_ptr<platform::MenuItem>& stateItem(AppDelegate& c) { return c.stateItem; }
  static std::shared_ptr<platform::FileHandle>& appLog(AppDelegate& c) { return c.appLog; }
  static bool& quitting(AppDelegate& c) { return c.quitting; }
  static bool& relaunchAfterQuit(AppDelegate& c) { return c.relaunchAfterQuit; }
  static std::unique_ptr<platform::Timer>& accessibilityTimer(AppDelegate& c) {
    return c.accessibilityTimer;
  }
  static bool& importPending(AppDelegate& c) { return c.importPending; }
  static std::function<void()>& onServiceExit(AppDelegate& c) { return c.onServiceExit; }
  static const PathLayout& paths(AppDelegate& c) { return c.paths; }

  static void setState(AppDelegate& c, std::string_view s) { c.setState(s); }
  static std::shared_ptr<platform::Task> node(AppDelegate& c, std::vector<std::string> extra) {
    return c.node(std::move(extra));
  }
  static std::shared_ptr<platform::FileHandle> logHandle(AppDelegate& c) {
    std::lock_guard lock(c.appLogMutex);
    return c.logHandle();
  }
  static void appendToLog(AppDelegate& c, std::string_view chunk) { c.appendToLog(chunk); }
  static std::mutex& appLogMutex(AppDelegate& c) { return c.appLogMutex; }
  static void startServices(AppDelegate& c) { c.startServices(); }
  static void requestStop(AppDelegate& c, AppDelegate::StopCompletion completion) {
    c.requestStop(std::move(completion));
  }
  static std::shared_ptr<platform::Task> relaunchCommand(AppDelegate& c) {
    return c.relaunchCommand();
  }
  static void performImport(AppDelegate& c, const std::filesystem::path& source) {
    c.performImport(source);
  }
  static void checkAccessibility(AppDelegate& c) { c.checkAccessibility(); }
};

}  // namespace vessaro
