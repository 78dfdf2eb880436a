#pragma once

#include <functional>

#include "quit/quit_gate.h"

namespace vessaro {

class AppDelegate;

// What the quit gate asks of the rest of the program: the import, the show services, the
// desktop's termination sequence and the refusal alert.
class QuitHost : public QuitGate::Host {
 public:
  explicit QuitHost(AppDelegate& controller) : controller(controller) {}

  bool importWorks() override;
  void cancelImport() override;
  bool ownChildRuns() override;
  void askServicesToStop(std::function<void(bool ok)> answer) override;
  void quitDecided() override;
  void boundServicesEnd() override;
  void replyToQuit(bool ok) override;
  void showQuitRefusal() override;
  void relaunch() override;

 private:
  AppDelegate& controller;
  // The refusal is on screen: a later refusal is answered by it and not shown again.
  bool refusalShows = false;
};

}  // namespace vessaro
