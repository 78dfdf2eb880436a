/*
 * Builds a small installation inside a temporary folder and wires fake desktops and controllers to
 * it. The constructor writes the folders first, then runs a probe desktop through the same
 * configuration step as a test's own desktop, so that paths and desktop agree.
 */
#include "support/test_install.h"

#include <stdexcept>

namespace vessaro::testing {

TestInstall::TestInstall() {
  const auto resources = root() / "resources";
  std::filesystem::create_directories(root() / "support");
  std::filesystem::create_directories(resources / "app" / "scripts");
  std::filesystem::create_directories(resources / "help");
  // exec keeps the process id, so whoever started "node" holds the pid of the shell that runs the
  // script.
  writeExecutable(resources / "node" / "bin" / "node", "#!/bin/sh\nexec /bin/sh \"$@\"\n");
  writeFile(resources / "app" / "scripts" / "launch.mjs", "exit 0\n");
  writeFile(resources / "help" / "permissions.html", "<html></html>\n");

  FakeDesktop probe;
  configure(probe);
  auto layout = makePathLayout(probe, "cloud.example.com");
  if (!layout) throw std::runtime_error(layout.error().description);
  paths_ = std::move(layout.value());
}

void TestInstall::setLaunchScript(const std::string& shellScript) {
  writeFile(paths_.launchScript, shellScript);
}

void TestInstall::configure(FakeDesktop& desktop) const {
  desktop.supportDirectories = {root() / "support"};
  desktop.configurationDirectory = root() / "config";
  desktop.resources = root() / "resources";
}

std::shared_ptr<AppDelegate> TestInstall::makeController(FakeDesktop& desktop,
                                                         platform::Environment environment) const {
  // An empty environment stands for this default, so a test cannot ask for a truly empty one.
  if (environment.empty()) environment = {{"HOME", root().string()}, {"LANG", "C.UTF-8"}};
  auto controller = AppDelegate::create(desktop, paths_, std::move(environment));
  desktop.setDelegate(controller.get());
  return controller;
}

}  // namespace vessaro::testing
