#pragma once

#include <string>

#include "supervision/show_services.h"

namespace vessaro {

class AppDelegate;

// What the show services announce, turned into the state line, alerts and notices, and handed
// to the import and the quit that wait for their end.
class ServicesListener : public ShowServices::Listener {
 public:
  explicit ServicesListener(AppDelegate& controller) : controller(controller) {}

  void servicesStateChanged(ShowServices::State state) override;
  void servicesEnded(const ShowServices::End& end) override;
  void servicesCouldNotStart(std::string why) override;
  void showControlMoved(std::string line) override;
  void showControlNotOpened(std::string why) override;
  void dataFileRefused(std::string name, std::string description) override;
  void dataFileProblem(std::string name, std::string title, std::string text) override;

 private:
  AppDelegate& controller;
};

}  // namespace vessaro
