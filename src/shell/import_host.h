#pragma once

#include <functional>
#include <string>

#include "import/import_run.h"

namespace vessaro {

class AppDelegate;

// What the import asks of the rest of the program: its dialogs and notices, the show services
// it stops and starts again, and the quit that may wait for it.
class ImportHost : public ImportRun::Host {
 public:
  explicit ImportHost(AppDelegate& controller) : controller(controller) {}

  void showAlert(platform::Alert alert, bool bringToFront,
                 std::function<void(int answer)> answered) override;
  void showOpenPanel(platform::OpenPanel panel, bool bringToFront,
                     std::function<void(platform::OpenPanelResult)> answered) override;
  bool servesShow() override;
  bool holdsChild() override;
  void askServicesToStop(std::function<void(bool ok, std::string message)> answer) override;
  void startServices() override;
  bool importSettled() override;
  void notice(std::string summary, std::string body) override;

 private:
  AppDelegate& controller;
};

}  // namespace vessaro
