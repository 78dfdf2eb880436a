#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>

#include "platform/application_delegate.h"

namespace vessaro::testing {

// A delegate that records the life-cycle callbacks and answers the quit gate from a script.
class DelegateStub : public platform::ApplicationDelegate {
 public:
  void applicationDidFinishLaunching() override {
    ++launches;
    if (onLaunch) onLaunch();
  }
  bool applicationShouldHandleReopen(bool hasVisibleWindows) override {
    ++reopens;
    lastReopenHadWindows = hasVisibleWindows;
    if (onReopen) onReopen();
    return false;
  }
  platform::TerminateReply applicationShouldTerminate() override {
    ++gateQuestions;
    if (insideGate) insideGate();
    if (gateAnswers.empty()) return platform::TerminateReply::now;
    const auto answer = gateAnswers.front();
    gateAnswers.pop_front();
    return answer;
  }
  void applicationWillTerminate() override { ++willTerminateCalls; }

  std::function<void()> onLaunch;
  std::function<void()> onReopen;
  std::function<void()> insideGate;
  std::deque<platform::TerminateReply> gateAnswers;  // empty: now
  int launches = 0;
  int reopens = 0;
  bool lastReopenHadWindows = true;
  int gateQuestions = 0;
  int willTerminateCalls = 0;
};

// Processes events until the condition holds or the (generous) limit passes.
inline bool processEventsUntil(const std::function<bool()>& condition,
                               std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > limit.count()) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Waits (inside whatever event loop runs) for a modal dialog to show, then hands it to
// `answer` once. The dialog runs its own loop, so this polls from a timer.
inline void answerNextModal(std::function<void(QWidget&)> answer) {
  auto poll = std::make_shared<QTimer>();
  poll->setInterval(10);
  QObject::connect(poll.get(), &QTimer::timeout, poll.get(), [poll, answer] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog == nullptr || !dialog->isVisible()) return;
    poll->stop();
    // Break the timer's hold on itself, but keep it until its signal has returned.
    poll->disconnect();
    QTimer::singleShot(0, [poll] {});
    answer(*dialog);
  });
  poll->start();
}

}  // namespace vessaro::testing
