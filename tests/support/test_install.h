#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/task.h"
#include "shell/app_delegate.h"
#include "shell/path_layout.h"
#include "support/fake_desktop.h"
#include "support/temp_dir.h"

namespace vessaro::testing {

// A throw-away installation: an application data folder, and a resource folder whose
// runtime "node" is /bin/sh, so that the launch script is a shell script the test writes.
//
//   root/support/                     application data folder (dataDir = support/Vessaro)
//   root/resources/node/bin/node      runs its first argument with /bin/sh
//   root/resources/app/scripts/launch.mjs
class TestInstall {
 public:
  TestInstall();

  const std::filesystem::path& root() const { return dir_.path(); }
  const PathLayout& paths() const { return paths_; }

  // The show services' behaviour, as a shell script. "$1" is the first extra argument.
  void setLaunchScript(const std::string& shellScript);
  // Points the desktop at this installation.
  void configure(FakeDesktop& desktop) const;
  // A controller on this installation, with a small environment of the test's own.
  std::shared_ptr<AppDelegate> makeController(FakeDesktop& desktop,
                                              platform::Environment environment = {}) const;

 private:
  TempDir dir_;
  PathLayout paths_;
};

}  // namespace vessaro::testing
