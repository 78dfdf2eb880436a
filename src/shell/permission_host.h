#pragma once

#include <functional>
#include <string>

#include "permissions/permission_watch.h"

namespace vessaro {

class AppDelegate;

// What the permission watch asks of the rest of the program: its alerts, the help page's
// failure, the restart and the marker's data-file report.
class PermissionHost : public PermissionWatch::Host {
 public:
  explicit PermissionHost(AppDelegate& controller) : controller(controller) {}

  void showAlert(platform::Alert alert, bool bringToFront,
                 std::function<void(int answer)> answered) override;
  platform::OpenFailure tellIfHelpPageNotOpened() override;
  void restart() override;
  void dataFileRefused(std::string name, std::string description) override;

 private:
  AppDelegate& controller;
};

}  // namespace vessaro
