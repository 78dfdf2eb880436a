#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "shell/app_delegate.h"
#include "support/child_processes.h"
#include "support/fake_desktop.h"
#include "support/test_install.h"
#include "support/thread_baseline.h"

namespace vessaro::testing {

// Ends the show services' child if it still runs, handles its exit, and waits until every child
// and every thread that watched one is gone, running what they post (without a controller, only
// the waiting).
inline void endChildren(FakeDesktop& desktop, const AppDelegate* controller, int baselineThreads) {
  if (controller != nullptr) {
    const auto& services = controller->servicesPart();
    const auto& child = services.supervisedChild();
    if (child != nullptr && child->isRunning()) child->signalProcessGroup(platform::Signal::kill);
    EXPECT_TRUE(desktop.runUntil([&] { return !services.holdsChild(); }))
        << "the show services' child was not let go";
  }
  settle(desktop, baselineThreads);
}

// A controller on a throw-away installation, on a fake desktop, with the data folder in place.
// Nothing it started outlives the test: the teardown ends a child left running, then waits for
// every child and every thread that watched one, running what they post, while the desktop is
// still there.
class ControllerFixture : public ::testing::Test {
 protected:
  struct Options {
    bool createDataDir = true;  // false where the launch itself must make the folder
    // What the installation or the desktop needs before the controller is made.
    std::function<void(TestInstall&, FakeDesktop&)> prepare = nullptr;
  };

  ControllerFixture() : ControllerFixture(Options{}) {}
  explicit ControllerFixture(const Options& options) {
    if (options.createDataDir) std::filesystem::create_directories(dataDir());
    if (options.prepare) options.prepare(install, desktop);
    install.configure(desktop);
    controller = install.makeController(desktop);
  }

  // Here rather than in the destructor, so that the derived fixture's members are still there
  // for what the children post. A derived fixture that lets its services end their own way (a
  // "release" file, say) does so first and then calls this; what still runs then is killed.
  void TearDown() override {
    desktop.duringAlert = nullptr;  // it may refer to a test that is gone
    endChildren();
  }

  // What the teardown does, for a test that lets the controller go before its end.
  void endChildren() { testing::endChildren(desktop, controller.get(), threadsBefore); }

  AppDelegate& app() { return *controller; }
  // The show services' child, null when none is held.
  const std::shared_ptr<platform::Task>& launcher() const {
    return controller->servicesPart().supervisedChild();
  }
  const std::filesystem::path& dataDir() const { return install.paths().dataDir; }
  // The status menu, once the launch has attached it.
  const platform::Menu& statusMenu() const { return *desktop.lastStatusItem->menu; }
  // Its entry of this title; a failure and a stand-in entry where it has none.
  std::shared_ptr<platform::MenuItem> entry(const std::string& title) const {
    for (const auto& item : statusMenu().items()) {
      if (item->title() == title) return item;
    }
    ADD_FAILURE() << "no status-menu entry " << title;
    return std::make_shared<platform::MenuItem>("", platform::MenuAction::none, "");
  }

  // Taken before anything of the test's starts a thread.
  const int threadsBefore = baselineThreadCount();
  TestInstall install;
  FakeDesktop desktop;
  std::shared_ptr<AppDelegate> controller;
};

}  // namespace vessaro::testing
