#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/controller_fixture.h"
#include "support/process_stats.h"
#include "support/recorded_alerts.h"
#include "support/temp_dir.h"

namespace vessaro::testing {

namespace fs = std::filesystem;

// Everything a folder holds, with each file's bytes and each link's target, keyed by the
// path inside the folder: two equal snapshots mean an unchanged tree. Names in `leaveOut`
// directly in the folder are left out with all they hold.
inline std::map<std::string, std::string> snapshot(const fs::path& root,
                                                   const std::set<std::string>& leaveOut = {}) {
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    if (it.depth() == 0 && leaveOut.count(it->path().filename().string())) {
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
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

// The finished backups beside the data folder, by name.
inline std::vector<std::string> backupFolders(const fs::path& appSupport) {
  std::vector<std::string> found;
  for (const auto& name : names(appSupport)) {
    if (name.starts_with("Vessaro backup ")) found.push_back(name);
  }
  return found;
}

// A controller on a throw-away installation whose show services are a shell script:
//   - started plainly, it counts the start in "starts"; with "serve" present it serves
//     ("Vessaro is running", SIGTERM ignored) until "release" appears;
//   - started with "stop", it counts the call in "stop-calls"; with "stop-refuses" present it
//     prints that file and fails; otherwise it accepts, and releases the serving copy unless
//     "stop-keeps-running" is present.
class ImportFixture : public ControllerFixture {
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
  }

  void TearDown() override {
    desktop.duringAlert = nullptr;  // it may refer to a test that is gone
    // Serving services end once released; the kill that follows is only for those that do not.
    writeFile(root() / "release", "");
    if (controller != nullptr) {
      desktop.runUntil([&] { return Access::launcher(*controller) == nullptr; });
    }
    ControllerFixture::TearDown();
  }

  const fs::path& root() const { return install.root(); }
  const fs::path& dataDir() const { return install.paths().dataDir; }
  const fs::path& appSupport() const { return install.paths().appSupport; }
  std::size_t serviceStarts() const { return lineCount(root() / "starts"); }
  std::size_t stopCalls() const { return lineCount(root() / "stop-calls"); }

  // The Import command as a person gives it: each dialog answers as scripted, once it shows.
  void importEarlier() {
    controller->importEarlier();
    desktop.drainMainQueue();
  }

  // Starts show services that serve until released, and waits until they say so.
  void startServingServices() {
    writeFile(root() / "serve", "");
    Access::startServices(*controller);
    ASSERT_TRUE(desktop.runUntil(
        [&] { return Access::stateItem(*controller)->title() == "Vessaro \u00B7 Running"; }));
    ASSERT_NE(Access::launcher(*controller), nullptr);
  }

  std::vector<std::string> alertMessages() const { return testing::alertMessages(desktop); }
  std::vector<std::string> backupFolders() const { return testing::backupFolders(appSupport()); }
};

}  // namespace vessaro::testing
