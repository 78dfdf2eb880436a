#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/app_delegate_access.h"
#include "support/fake_desktop.h"
#include "support/process_stats.h"
#include "support/temp_dir.h"
#include "support/test_install.h"

namespace vessaro::testing {

namespace fs = std::filesystem;
using Access = AppDelegateTestAccess;

// Everything a folder holds, with each file's bytes and each link's target, keyed by the
// path inside the folder: two equal snapshots mean an unchanged tree.
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const auto relative = fs::relative(it->path(), root).string();
    const auto mode = std::to_string(permissionBits(it->path()));
    if (it->is_symlink()) {
      tree[relative] = "link " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      tree[relative] = "folder " + mode;
    } else {
      tree[relative] = "file " + mode + " " + readFile(it->path());
    }
  }
  return tree;
}

inline std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    found.push_back(entry.path().filename().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

inline std::size_t lineCount(const fs::path& file) {
  const auto text = readFile(file);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A controller on a throw-away installation whose show services are a shell script:
//   - started plainly, it counts the start in "starts"; with "serve" present it serves
//     ("Vessaro is running", SIGTERM ignored) until "release" appears;
//   - started with "stop", it counts the call in "stop-calls"; with "stop-refuses" present it
//     prints that file and fails; otherwise it accepts, and releases the serving copy unless
//     "stop-keeps-running" is present.
class ImportFixture : public ::testing::Test {
 protected:
  ImportFixture() {
    const std::string r = install.root().string();
    install.setLaunchScript("R='" + r + "'\n" + R"(
if [ "$1" = stop ]; then
  echo stop >> "$R/stop-calls"
  if [ -e "$R/stop-refuses" ]; then cat "$R/stop-refuses"; exit 1; fi
  [ -e "$R/stop-keeps-running" ] || : > "$R/release"
  exit 0
fi
echo start >> "$R/starts"
if [ -e "$R/serve" ]; then
  trap '' TERM
  echo "Vessaro is running"
  while [ ! -e "$R/release" ]; do sleep 0.02; done
fi
exit 0
)");
    install.configure(desktop);
    fs::create_directories(dataDir());
    threadsAtStart = threadCount();
    controller = install.makeController(desktop);
  }

  ~ImportFixture() override {
    desktop.duringAlert = nullptr;  // it may refer to a test that is gone
    // Serving services end once released; a kill is only for those that do not.
    writeFile(root() / "release", "");
    const auto ended = [&] { return Access::launcher(*controller) == nullptr; };
    if (!desktop.runUntil(ended)) {
      Access::launcher(*controller)->signalProcessGroup(platform::Signal::kill);
      desktop.runUntil(ended);
    }
    // The children's waiter threads hand their last work to this desktop; let them finish.
    waitFor([&] { return childProcesses().empty() && threadCount() <= threadsAtStart; });
    desktop.drainMainQueue();
    controller.reset();
  }

  const fs::path& root() const { return install.root(); }
  const fs::path& dataDir() const { return install.paths().dataDir; }
  const fs::path& appSupport() const { return install.paths().appSupport; }
  std::size_t serviceStarts() const { return lineCount(root() / "starts"); }
  std::size_t stopCalls() const { return lineCount(root() / "stop-calls"); }

  // Starts show services that serve until released, and waits until they say so.
  void startServingServices() {
    writeFile(root() / "serve", "");
    Access::startServices(*controller);
    ASSERT_TRUE(desktop.runUntil(
        [&] { return Access::stateItem(*controller)->title() == "Vessaro \u00B7 Running"; }));
    ASSERT_NE(Access::launcher(*controller), nullptr);
  }

  std::vector<std::string> alertMessages() const {
    std::vector<std::string> messages;
    for (const auto& recorded : desktop.alerts) messages.push_back(recorded.alert.messageText);
    return messages;
  }

  std::vector<std::string> backupFolders() const {
    std::vector<std::string> found;
    for (const auto& name : names(appSupport())) {
      if (name.starts_with("Vessaro backup ")) found.push_back(name);
    }
    return found;
  }

  TestInstall install;
  FakeDesktop desktop;
  std::shared_ptr<AppDelegate> controller;
  int threadsAtStart = 0;
};

}  // namespace vessaro::testing
