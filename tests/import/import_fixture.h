#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "import/import_run.h"
#include "support/fake_desktop.h"
#include "support/process_stats.h"
#include "support/recorded_alerts.h"
#include "support/temp_dir.h"
#include "support/thread_baseline.h"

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

// The finished backups beside the data folder, by name.
inline std::vector<std::string> backupFolders(const fs::path& appSupport) {
  std::vector<std::string> found;
  for (const auto& name : names(appSupport)) {
    if (name.starts_with("Vessaro backup ")) found.push_back(name);
  }
  return found;
}

// The import on its own, on folders laid out as an installation's (the data folder is
// support/Vessaro, the backups go to support/), on a fake desktop that shows its panels and
// alerts and answers them as scripted. The fixture is the import's host and stands in for the
// show services as the import sees them: whether they serve, whether a child of ours is held,
// how they answer a stop, and how often they were started.
class ImportPart : public ::testing::Test, public ImportRun::Host {
 protected:
  ImportPart() {
    fs::create_directories(dataDir());
    run = std::make_unique<ImportRun>(desktop, desktop, ImportRun::Paths{dataDir(), appSupport()},
                                      *this);
  }
  ~ImportPart() override {
    desktop.duringAlert = nullptr;  // it may refer to a test that is gone
    desktop.runUntil([&] { return !run->works(); });
    run.reset();
    EXPECT_TRUE(waitFor([&] {
      desktop.drainMainQueue();
      return threadCount() <= threadsBefore;
    })) << "a thread was left behind";
  }

  // --- ImportRun::Host ---
  void showAlert(platform::Alert alert, bool bringToFront,
                 std::function<void(int)> answered) override {
    desktop.showAlert(std::move(alert), bringToFront, std::move(answered));
  }
  void showOpenPanel(platform::OpenPanel panel, bool bringToFront,
                     std::function<void(platform::OpenPanelResult)> answered) override {
    desktop.showOpenPanel(std::move(panel), bringToFront, std::move(answered));
  }
  bool servesShow() override { return serving; }
  bool holdsChild() override { return childHeld; }
  void askServicesToStop(std::function<void(bool, std::string)> answer) override {
    ++stopCalls;
    if (!stopReply) return;
    desktop.dispatchAsync(
        [answer = std::move(answer), reply = *stopReply] { answer(reply.ok, reply.message); });
  }
  void startServices() override { ++serviceStarts; }
  bool importSettled() override { return quitWaits; }
  void notice(std::string summary, std::string body) override {
    notices.push_back({std::move(summary), std::move(body)});
  }

  const fs::path& root() const { return dir.path(); }
  fs::path appSupport() const { return root() / "support"; }
  fs::path dataDir() const { return appSupport() / "Vessaro"; }

  // The Import command as a person gives it: each dialog answers as scripted, once it shows.
  void importEarlier() {
    run->importEarlier();
    desktop.drainMainQueue();
  }
  void choose(std::optional<fs::path> folder, int response = platform::modalResponseOK) {
    desktop.panelAnswers.push_back({response, std::move(folder)});
  }
  // The services that were asked to stop have ended, and their end was handled.
  void servicesEnd() {
    serving = false;
    childHeld = false;
    run->servicesEnded();
    desktop.drainMainQueue();
  }
  // An import works on the files, or its result is still on screen.
  bool importRunning() const { return run->works() || run->state() == ImportRun::State::reporting; }

  std::vector<std::string> alertMessages() const { return testing::alertMessages(desktop); }
  std::vector<std::string> backupFolders() const { return testing::backupFolders(appSupport()); }

  struct StopReply {
    bool ok = true;
    std::string message;
  };
  struct Notice {
    std::string summary;
    std::string body;
  };

  // Taken before anything of the test's starts a thread.
  const int threadsBefore = baselineThreadCount();
  TempDir dir;
  FakeDesktop desktop;
  bool serving = false;
  bool childHeld = false;
  // How the services answer a stop, on the main queue; none: they never answer.
  std::optional<StopReply> stopReply = StopReply{};
  bool quitWaits = false;  // a quit waits for the import's safe point
  int stopCalls = 0;
  int serviceStarts = 0;
  std::vector<Notice> notices;
  std::unique_ptr<ImportRun> run;
};

}  // namespace vessaro::testing
