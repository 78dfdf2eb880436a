#include "platform/qt/qt_timer.h"

#include <utility>

namespace vessaro::platform::qt {

QtTimer::QtTimer(std::chrono::milliseconds interval, bool repeats, std::function<void(Timer&)> tick)
    : timer_(std::make_unique<QTimer>()), tick_(std::move(tick)), repeats_(repeats) {
  timer_->setSingleShot(!repeats);
  timer_->setTimerType(Qt::PreciseTimer);  // never before its interval
  timer_->setInterval(interval);
  QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] {
    if (!valid_) return;
    if (!repeats_) valid_ = false;
    // Copied: the tick may destroy this timer, and tick_ with it.
    auto tick = tick_;
    const std::weak_ptr<bool> alive = alive_;
    ticking_ = true;
    tick(*this);
    if (!alive.expired()) ticking_ = false;
  });
  timer_->start();
}

QtTimer::~QtTimer() {
  // Destroyed on the main thread, like every timer's owner.
  invalidate();
  // Destroyed from inside its own tick: the QTimer is still sending its timeout signal, so it
  // may only go once control is back in the event loop.
  if (ticking_) timer_.release()->deleteLater();
}

void QtTimer::invalidate() {
  valid_ = false;
  timer_->stop();
}

}  // namespace vessaro::platform::qt
