#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/controller_fixture.h"
#include "support/fixture_script.h"
#include "support/process_stats.h"
#include "support/temp_dir.h"

namespace vessaro::testing {

inline const std::string titleStarting = "Vessaro \u00B7 Starting\u2026";
inline const std::string titleRunning = "Vessaro \u00B7 Running";
inline const std::string titleStopped = "Vessaro \u00B7 Stopped";

// A controller on a throw-away installation whose show services are a shell script, with
// the data directory in place and, once the launch has attached the status menu, every state
// line it shows recorded in order.
class SupervisionTest : public ControllerFixture {
 protected:
  SupervisionTest() {
    desktop.statusMenuAttached = [this](platform::Menu& menu) {
      menu.items().front()->setChangeObserver(
          [this](const platform::MenuItem& item) { titles.push_back(item.title()); });
    };
  }

  // The status menu's first line, as the person sees it (after the launch).
  std::string state() const { return desktop.lastStatusItem->menu->items().front()->title(); }
  std::filesystem::path logFile() const { return dataDir() / "app.log"; }
  std::string log() const {
    return std::filesystem::exists(logFile()) ? readFile(logFile()) : std::string();
  }
  void touch(const std::string& name) { writeFile(dataDir() / name, ""); }

  bool waitForLog(std::string_view text) {
    return waitFor([&] { return log().find(text) != std::string::npos; });
  }
  // Runs the main queue until the supervised child's exit has been handled.
  bool runUntilExitHandled() {
    return desktop.runUntil([&] { return launcher() == nullptr; });
  }

  std::vector<std::string> titles;  // every state line shown, in order
};

// The launched program's status menu, on a throw-away installation whose show services wait
// until the test lets them end.
class LaunchedProgram : public SupervisionTest {
 protected:
  void launch(int endStatus = 0) {
    install.setLaunchScript("printf 'Vessaro is running at http://127.0.0.1:1/\\n'\n" +
                            waitForFile("end") + "exit " + std::to_string(endStatus) + "\n");
    desktop.run();
  }
  // A file's permission bits as "0600", or "none" when nothing is there.
  static std::string mode(const std::filesystem::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) return "none";
    char text[8];
    std::snprintf(text, sizeof text, "%04o", info.st_mode & 07777);
    return text;
  }
};

}  // namespace vessaro::testing
