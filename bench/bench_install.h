#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "shell/app_delegate.h"
#include "support/fake_desktop.h"
#include "support/test_install.h"

namespace vessaro::bench {

// A controller on a throw-away installation whose show services are `script` (shell), with
// the fake desktop's main queue pumped by the benchmark thread.
struct BenchInstall {
  explicit BenchInstall(const std::string& script) {
    std::filesystem::create_directories(install.paths().dataDir);
    install.configure(desktop);
    install.setLaunchScript(script);
    controller = install.makeController(desktop);
  }

  // Starts the supervised show services and returns once their end has been handled.
  std::chrono::duration<double> runToEnd() {
    const auto start = std::chrono::steady_clock::now();
    controller->startFromMenu();
    desktop.runUntil([&] { return !controller->servicesPart().holdsChild(); },
                     std::chrono::minutes(10));
    return std::chrono::steady_clock::now() - start;
  }

  const std::filesystem::path& dataDir() const { return install.paths().dataDir; }

  testing::TestInstall install;
  testing::FakeDesktop desktop;
  std::shared_ptr<AppDelegate> controller;
};

inline std::string quoted(const std::filesystem::path& p) {
  return "'" + p.string() + "'";
}

}  // namespace vessaro::bench
