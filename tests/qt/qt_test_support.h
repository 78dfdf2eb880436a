#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include <grp.h>
#include <unistd.h>

#include "platform/application_delegate.h"
#include "support/unprivileged.h"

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

// This test program started again in one of its helper modes (see main_test.cpp), which
// reports what it does as lines on standard output. Killed if still running at the end.
class HelperProcess {
 public:
  enum class User { same, unprivileged };

  HelperProcess(const QString& mode, const std::map<QString, QString>& environment = {},
                const QString& program = QCoreApplication::applicationFilePath(),
                const QStringList& arguments = {}, User user = User::same,
                const QString& workingDirectory = {}) {
    if (!workingDirectory.isEmpty()) process_.setWorkingDirectory(workingDirectory);
    auto settings = QProcessEnvironment::systemEnvironment();
    settings.insert("VESSARO_QT_TEST_HELPER", mode);
    settings.insert("QT_QPA_PLATFORM", "offscreen");
    for (const auto& [name, value] : environment) settings.insert(name, value);
    process_.setProcessEnvironment(settings);
    if (user == User::unprivileged) {
      // Another user than the test's: the child gives up root before it starts the program.
      process_.setChildProcessModifier([] {
        const gid_t group = unprivilegedUserId;
        if (::setgroups(1, &group) != 0 || ::setgid(unprivilegedUserId) != 0 ||
            ::setuid(unprivilegedUserId) != 0) {
          ::_exit(127);
        }
      });
    }
    process_.start(program, arguments);
  }
  ~HelperProcess() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(60000);
    }
  }
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  // Waits until the helper has written the line; true when it did.
  bool waitForLine(const QString& line) {
    while (!lines().contains(line)) {
      if (process_.state() == QProcess::NotRunning) return false;
      if (!process_.waitForReadyRead(60000)) return lines().contains(line);
    }
    return true;
  }
  // Waits until the helper has written a line that starts with `prefix`; that line, or empty.
  QString waitForLineStartingWith(const QString& prefix) {
    for (;;) {
      for (const QString& line : lines()) {
        if (line.startsWith(prefix)) return line;
      }
      if (process_.state() == QProcess::NotRunning || !process_.waitForReadyRead(60000)) return {};
    }
  }
  QStringList lines() {
    output_ += QString::fromUtf8(process_.readAllStandardOutput());
    return output_.split('\n', Qt::SkipEmptyParts);
  }
  int count(const QString& line) { return static_cast<int>(lines().count(line)); }
  // Waits for the end; the exit code, or -1 after a signal or when it does not end.
  int finish() {
    if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(60000)) return -1;
    lines();
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }
  QString errors() { return QString::fromUtf8(process_.readAllStandardError()); }
  // Everything written on standard output so far, as written.
  QString output() {
    lines();
    return output_;
  }

  // Whether it ends within `ms` milliseconds (it may have ended before).
  bool endsWithin(int ms) {
    return process_.state() == QProcess::NotRunning || process_.waitForFinished(ms);
  }
  qint64 processId() const { return process_.processId(); }
  void terminate() { process_.terminate(); }  // SIGTERM
  void kill() { process_.kill(); }            // SIGKILL: no chance to clean up

 private:
  QProcess process_;
  QString output_;
};

}  // namespace vessaro::testing
