/*
 * Runs a real QtDesktop event loop against a stub delegate and checks the path of a quit from
 * request to end. A call to terminate() or a quit signal asks the delegate's gate: the answer now
 * ends the run, while later keeps it going until replyToApplicationShouldTerminate decides. The
 * tests act from onLaunch, which run() calls, and read the stub's counters afterwards. The stub
 * takes its answers from gateAnswers in order and answers now once they are used up. Two cases run
 * in a helper process, where a signal that ends the program cannot take the test runner with it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <string>
#include <vector>

#include "platform/qt/qt_desktop.h"
#include "qt_test_support.h"

namespace vessaro::platform::qt {
namespace {

using testing::DelegateStub;
using Reply = TerminateReply;

// Runs the desktop's event loop with the delegate; a watchdog ends a run that does not end.
struct LoopRun {
  // Stays -1 until run() has returned a status.
  int status = -1;
  bool watchdogFired = false;
};

LoopRun runWithWatchdog(QtDesktop& desktop, DelegateStub& delegate) {
  LoopRun run;
  desktop.setDelegate(&delegate);
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&run] {
    run.watchdogFired = true;
    // Leaves with status 0, the same as an orderly end, so a test has to look at watchdogFired to
    // tell the two apart.
    QCoreApplication::exit(0);
  });
  // Started before run(), but it can fire just while the loop is processing events. The 20 seconds
  // are a limit for a run that hangs, not a wait in the normal case.
  watchdog.start(20000);
  run.status = desktop.run();
  // The delegate belongs to the caller and may be destroyed before the desktop, so the desktop
  // must not keep the pointer.
  desktop.setDelegate(nullptr);
  return run;
}

TEST(QtTermination, GateAnsweringNowEndsTheRunAfterWillTerminate) {
  QtDesktop desktop("vessaro");
  DelegateStub delegate;
  delegate.onLaunch = [&] { desktop.terminate(); };
  const LoopRun run = runWithWatchdog(desktop, delegate);
  EXPECT_FALSE(run.watchdogFired);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(delegate.launches, 1);
  EXPECT_EQ(delegate.gateQuestions, 1);
  EXPECT_EQ(delegate.willTerminateCalls, 1);
}

TEST(QtTermination, LaterWaitsForTheReply) {
  QtDesktop desktop("vessaro");
  DelegateStub delegate;
  delegate.gateAnswers = {Reply::later};
  // Starts at -1 so that a callback that never ran is not mistaken for a count of 0.
  int willTerminateBeforeReply = -1;
  delegate.onLaunch = [&] {
    desktop.terminate();
    desktop.dispatchAfter(std::chrono::milliseconds(50), [&] {
      willTerminateBeforeReply = delegate.willTerminateCalls;
      desktop.replyToApplicationShouldTerminate(true);
    });
  };
  const LoopRun run = runWithWatchdog(desktop, delegate);
  EXPECT_FALSE(run.watchdogFired);
  EXPECT_EQ(willTerminateBeforeReply, 0);
  EXPECT_EQ(delegate.willTerminateCalls, 1);
}

TEST(QtTermination, LaterThenFalseCancelsAndTheProgramKeepsRunning) {
  QtDesktop desktop("vessaro");
  DelegateStub delegate;
  delegate.gateAnswers = {Reply::later, Reply::now};
  bool ranAfterCancel = false;
  delegate.onLaunch = [&] {
    desktop.terminate();
    // Puts the reply off to the event loop, so terminate() has returned with the question still
    // open. A reply from within the gate is a separate case, tested below.
    desktop.dispatchAsync([&] {
      desktop.replyToApplicationShouldTerminate(false);
      desktop.dispatchAfter(std::chrono::milliseconds(50), [&] {
        // Becomes true just when the callback runs and the cancelled quit has not told the
        // delegate of an end.
        ranAfterCancel = delegate.willTerminateCalls == 0;
        desktop.terminate();  // the second quit goes through
      });
    });
  };
  const LoopRun run = runWithWatchdog(desktop, delegate);
  EXPECT_FALSE(run.watchdogFired);
  EXPECT_TRUE(ranAfterCancel);
  EXPECT_EQ(delegate.gateQuestions, 2);
  EXPECT_EQ(delegate.willTerminateCalls, 1);
}

TEST(QtTermination, AReplyFromInsideTheGateDecidesOverItsAnswer) {
  for (const bool replyInside : {false, true}) {
    SCOPED_TRACE(replyInside ? "reply true inside" : "reply false inside");
    QtDesktop desktop("vessaro");
    DelegateStub delegate;
    delegate.gateAnswers = {Reply::later};
    bool firstGate = true;
    delegate.insideGate = [&] {
      // The exchange lets the first question alone be answered from inside. In the case of false,
      // the second quit then gets the stub's ordinary answer and ends the run.
      if (std::exchange(firstGate, false)) desktop.replyToApplicationShouldTerminate(replyInside);
    };
    int willTerminateAfterFirstQuit = -1;
    delegate.onLaunch = [&] {
      desktop.terminate();
      // Read straight after terminate() returns: a true reply from inside must already have led to
      // willTerminate, giving 1, and a false one leaves 0, although the gate itself answers later
      // in both cases.
      willTerminateAfterFirstQuit = delegate.willTerminateCalls;
      // Still running after a cancel: a later quit ends it.
      desktop.dispatchAfter(std::chrono::milliseconds(50), [&] { desktop.terminate(); });
    };
    const LoopRun run = runWithWatchdog(desktop, delegate);
    EXPECT_FALSE(run.watchdogFired);
    EXPECT_EQ(willTerminateAfterFirstQuit, replyInside ? 1 : 0);
    EXPECT_EQ(delegate.gateQuestions, replyInside ? 1 : 2);
    EXPECT_EQ(delegate.willTerminateCalls, 1);
  }
}

TEST(QtTermination, QuitSignalsAskTheQuitGate) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    QtDesktop desktop("vessaro");
    DelegateStub delegate;
    delegate.gateAnswers = {Reply::later};
    delegate.onLaunch = [&] {
      // By default either signal ends the process at once, so getting past this line already shows
      // that the desktop handles it.
      std::raise(signal);
      // Still running while the gate waits for the show services...
      desktop.dispatchAfter(std::chrono::milliseconds(50), [&] {
        EXPECT_EQ(delegate.gateQuestions, 1);
        EXPECT_EQ(delegate.willTerminateCalls, 0);
        desktop.replyToApplicationShouldTerminate(true);  // ...until they have ended
      });
    };
    const LoopRun run = runWithWatchdog(desktop, delegate);
    EXPECT_FALSE(run.watchdogFired);
    EXPECT_EQ(delegate.gateQuestions, 1);
    EXPECT_EQ(delegate.willTerminateCalls, 1);
  }
}

TEST(QtTermination, QuitSignalsAfterTheQuitWasAcceptedAreIgnoredAndTheEndIsClean) {
  testing::HelperProcess helper("quit-then-signals");
  // A helper ended by a signal would not finish with 0, and its error output is added to the
  // failure message.
  EXPECT_EQ(helper.finish(), 0) << helper.errors().toStdString();
  EXPECT_EQ(helper.lines(), (QStringList{"loop ended", "desktop gone"}));
}

TEST(QtTermination, FurtherQuitRequestsWhileTheGateDecidesAreAnsweredByTheFirst) {
  QtDesktop desktop("vessaro");
  DelegateStub delegate;
  // The second answer is a trap: if a further request asked the gate again, now would end the run
  // before the reply below.
  delegate.gateAnswers = {Reply::later, Reply::now};
  delegate.onLaunch = [&] {
    desktop.terminate();
    std::raise(SIGTERM);
    std::raise(SIGINT);
    desktop.dispatchAfter(std::chrono::milliseconds(50), [&] {
      desktop.terminate();
      EXPECT_EQ(delegate.gateQuestions, 1);
      // Asking whether the session may end while a quit is undecided gets a no, and the count
      // checked after the run shows that it raises no question of its own.
      EXPECT_FALSE(desktop.sessionMayEnd());
      desktop.replyToApplicationShouldTerminate(true);
    });
  };
  const LoopRun run = runWithWatchdog(desktop, delegate);
  EXPECT_FALSE(run.watchdogFired);
  EXPECT_EQ(delegate.gateQuestions, 1);
  EXPECT_EQ(delegate.willTerminateCalls, 1);
}

// In a copy of its own, which SIGPIPE's default would end by signal.
TEST(QtTermination, ABrokenPipeDoesNotEndTheProgram) {
  testing::HelperProcess helper("broken-pipe");
  EXPECT_EQ(helper.finish(), 0) << helper.errors().toStdString();
  // The write has to fail with EPIPE as an ordinary error, and the broken pipe must not count as a
  // request to quit.
  EXPECT_EQ(helper.lines(), (QStringList{"write EPIPE", "running, asked to quit 0 times"}));
}

TEST(QtTermination, TheSessionMayEndOnlyWhenTheGateLetsTheQuitGoAtOnce) {
  {
    // Each case has a scope of its own, so the first desktop is gone before the second one is
    // made.
    QtDesktop desktop("vessaro");
    DelegateStub delegate;
    desktop.setDelegate(&delegate);
    EXPECT_TRUE(desktop.sessionMayEnd());
    // A yes counts as the quit itself: the delegate is told of the end within sessionMayEnd, with
    // no event loop running.
    EXPECT_EQ(delegate.willTerminateCalls, 1);
    desktop.setDelegate(nullptr);
  }
  {
    QtDesktop desktop("vessaro");
    DelegateStub delegate;
    delegate.gateAnswers = {Reply::later};
    desktop.setDelegate(&delegate);
    EXPECT_FALSE(desktop.sessionMayEnd());
    EXPECT_EQ(delegate.gateQuestions, 1);
    EXPECT_EQ(delegate.willTerminateCalls, 0);
    desktop.setDelegate(nullptr);
  }
}

TEST(QtTermination, AQuitBeforeTheLoopStartsEndsTheRunAtOnce) {
  QtDesktop desktop("vessaro");
  DelegateStub delegate;
  desktop.setDelegate(&delegate);
  // The gate answers now before there is a loop to end, so the desktop has to remember the quit
  // until run() is called.
  desktop.terminate();
  const LoopRun run = runWithWatchdog(desktop, delegate);
  EXPECT_FALSE(run.watchdogFired);
  // run() returns without launching, so nothing is started just to be stopped again.
  EXPECT_EQ(delegate.launches, 0);
  EXPECT_EQ(delegate.willTerminateCalls, 1);
}

}  // namespace
}  // namespace vessaro::platform::qt
