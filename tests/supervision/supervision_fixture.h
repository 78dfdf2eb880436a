#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/main_queue.h"
#include "supervision/show_services.h"
#include "support/child_processes.h"
#include "support/fake_desktop.h"
#include "support/fixture_script.h"
#include "support/process_stats.h"
#include "support/temp_dir.h"
#include "support/thread_baseline.h"

namespace vessaro::testing {

// The show services' files in a throw-away folder. The runtime "node" runs its first argument
// with /bin/sh, so the launch script is a shell script the test writes.
//
//   root/node/bin/node          runs its first argument with /bin/sh
//   root/app/scripts/launch.mjs
//   root/data/                  the data folder, where app.log goes
class ServicesInstall {
 public:
  ServicesInstall() {
    writeExecutable(root() / "node" / "bin" / "node", "#!/bin/sh\nexec /bin/sh \"$@\"\n");
    paths_.nodeBinary = root() / "node" / "bin" / "node";
    paths_.appRoot = root() / "app";
    paths_.launchScript = paths_.appRoot / "scripts" / "launch.mjs";
    paths_.dataDir = root() / "data";
    paths_.appLog = paths_.dataDir / "app.log";
    std::filesystem::create_directories(paths_.dataDir);
    setLaunchScript("exit 0\n");
  }

  const std::filesystem::path& root() const { return dir_.path(); }
  const ServicesPaths& paths() const { return paths_; }
  // The show services' behaviour, as a shell script. "$1" is the first extra argument.
  void setLaunchScript(const std::string& shellScript) const {
    writeFile(paths_.launchScript, shellScript);
  }

 private:
  TempDir dir_;
  ServicesPaths paths_;
};

// The fake desktop's main queue, except that work posted from another thread can be held up:
// the thread that posts waits until the test lets it go, as a main queue that is slow to take
// the work would keep it waiting.
class HoldingQueue : public MainQueue {
 public:
  explicit HoldingQueue(FakeDesktop& desktop) : desktop_(desktop) {}

  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  // Whether a thread waits to post now.
  bool holdsAPost() const {
    std::lock_guard lock(mutex_);
    return waiting_ > 0;
  }

  void dispatchAsync(std::function<void()> work) override {
    if (!desktop_.onMainThread()) {
      std::unique_lock lock(mutex_);
      ++waiting_;
      changed_.wait(lock, [&] { return !held_; });
      --waiting_;
    }
    desktop_.dispatchAsync(std::move(work));
  }
  void dispatchAfter(std::chrono::milliseconds delay, std::function<void()> work) override {
    desktop_.dispatchAfter(delay, std::move(work));
  }
  std::unique_ptr<Timer> scheduledTimer(std::chrono::milliseconds interval, bool repeats,
                                        std::function<void(Timer&)> tick) override {
    return desktop_.scheduledTimer(interval, repeats, std::move(tick));
  }
  std::chrono::system_clock::time_point now() override { return desktop_.now(); }

 private:
  FakeDesktop& desktop_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  int waiting_ = 0;
};

// The show services alone, on the fake desktop, with fixture scripts as the services: the
// fixture is their listener and records what it is told, in order. Nothing the test started
// outlives it: the teardown ends a child left running, then waits for every child and every
// thread that watched one, running what they post, while the desktop is still there.
class ServicesTest : public ::testing::Test, public ShowServices::Listener {
 protected:
  using State = ShowServices::State;
  using End = ShowServices::End;

  ServicesTest() { makeServices(); }

  // New show services on this installation (the earlier ones go first), with a small
  // environment of the test's own unless one is given.
  void makeServices(std::optional<platform::Environment> environment = std::nullopt,
                    std::optional<ServicesPaths> paths = std::nullopt) {
    services.reset();
    services = std::make_unique<ShowServices>(
        queue, desktop, paths.value_or(install.paths()),
        environment.value_or(platform::Environment{{"HOME", install.root().string()}}), *this);
  }

  // Here rather than in the destructor, so that the derived fixture's members are still there
  // for what the children post.
  void TearDown() override {
    queue.release();
    if (services != nullptr) {
      if (const auto& child = services->supervisedChild(); child && child->isRunning()) {
        child->signalProcessGroup(platform::Signal::kill);
      }
      desktop.runUntil([&] { return !services->holdsChild(); });
    }
    settle(desktop, threadsBefore);
  }

  // --- ShowServices::Listener ---
  void servicesStateChanged(State state) override { states.push_back(state); }
  void servicesEnded(const End& end) override {
    ends.push_back(end);
    heldAtEnd.push_back(services->holdsChild());
  }
  void servicesCouldNotStart(std::string why) override { couldNotStart.push_back(std::move(why)); }
  void showControlMoved(std::string line) override { moved.push_back(std::move(line)); }
  void showControlNotOpened(std::string why) override { notOpened.push_back(std::move(why)); }
  void dataFileRefused(std::string name, std::string description) override {
    refused.emplace_back(std::move(name), std::move(description));
  }
  void dataFileProblem(std::string name, std::string title, std::string) override {
    problems.emplace_back(std::move(name), std::move(title));
  }

  const ServicesPaths& paths() const { return install.paths(); }
  const std::filesystem::path& dataDir() const { return install.paths().dataDir; }
  const std::filesystem::path& logFile() const { return install.paths().appLog; }
  std::string log() const {
    return std::filesystem::exists(logFile()) ? readFile(logFile()) : std::string();
  }
  void touch(const std::string& name) const { writeFile(dataDir() / name, ""); }
  const std::shared_ptr<platform::Task>& child() const { return services->supervisedChild(); }

  bool waitForLog(std::string_view text) const {
    return waitFor([&] { return log().find(text) != std::string::npos; });
  }
  // Runs the main queue until the supervised child's end has been handled.
  bool runUntilExitHandled() {
    return desktop.runUntil([&] { return !services->holdsChild(); });
  }
  // Runs the main queue until the services are in `state`.
  bool runUntilState(State state) {
    return desktop.runUntil([&] { return services->state() == state; });
  }

  // Taken before anything of the test's starts a thread.
  const int threadsBefore = baselineThreadCount();
  ServicesInstall install;
  FakeDesktop desktop;
  HoldingQueue queue{desktop};
  std::unique_ptr<ShowServices> services;

  // What the services told, in order.
  std::vector<State> states;
  std::vector<End> ends;
  std::vector<bool> heldAtEnd;  // whether a child of ours was still held at each end
  std::vector<std::string> couldNotStart;
  std::vector<std::string> moved;
  std::vector<std::string> notOpened;
  std::vector<std::pair<std::string, std::string>> refused;   // name, description
  std::vector<std::pair<std::string, std::string>> problems;  // name, title
};

}  // namespace vessaro::testing
