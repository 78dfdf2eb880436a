#pragma once

#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

#include "platform/desktop.h"

namespace vessaro::platform::qt {

// A timer on the GUI thread. A one-shot timer is invalid once it has fired; a repeating one
// until it is invalidated. It may be invalidated or destroyed from inside its own tick.
class QtTimer : public Timer {
 public:
  QtTimer(std::chrono::milliseconds interval, bool repeats, std::function<void(Timer&)> tick);
  ~QtTimer() override;
  QtTimer(const QtTimer&) = delete;
  QtTimer& operator=(const QtTimer&) = delete;

  void invalidate() override;
  bool isValid() const override { return valid_; }

 private:
  std::unique_ptr<QTimer> timer_;
  std::function<void(Timer&)> tick_;
  bool repeats_;
  bool valid_ = true;
  bool ticking_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // expires with this timer
};

}  // namespace vessaro::platform::qt
