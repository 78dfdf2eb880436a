#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/desktop.h"

class QProgressDialog;

namespace vessaro::platform::qt {

// A progress panel as a QProgressDialog that is not modal, so the tray menu and the alerts
// keep working while it shows. Cancel does not close it: the controller does, once the work
// has stopped.
class ProgressWindow : public ProgressPanel {
 public:
  ProgressWindow(const std::string& title, std::function<void()> cancel);
  ~ProgressWindow() override;
  void setProgress(double fraction, std::string text) override;
  void setCancelAllowed(bool allowed) override;

 private:
  std::unique_ptr<QProgressDialog> dialog_;
};

}  // namespace vessaro::platform::qt
