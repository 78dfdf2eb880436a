/*
 * Checks that work handed to a QtDesktop, whether at once, after a delay or on a timer, runs on
 * the GUI thread, no earlier than asked and no more often than it should. The test bodies run on
 * that thread too, since main creates the QApplication there, so queued work waits until
 * processEventsUntil turns the event loop. Callbacks report back through locals captured by
 * reference. To show that a timer has stopped, a test lets a 100 ms delayed callback pass and then
 * counts the ticks again.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/qt/qt_desktop.h"
#include "qt_test_support.h"

namespace vessaro::platform::qt {
namespace {

using namespace std::chrono_literals;
using testing::processEventsUntil;

TEST(QtMainQueue, WorkDispatchedFromOtherThreadsRunsOnTheGuiThreadInOrder) {
  QtDesktop desktop("vessaro");
  constexpr int perThread = 200;
  std::vector<int> seenA, seenB;  // touched on the GUI thread only
  std::atomic<int> offThread{0};
  auto dispatchFrom = [&](std::vector<int>& seen) {
    return std::thread([&] {
      for (int i = 0; i < perThread; ++i) {
        // i is copied because the loop changes it, and its thread may have ended, before the work
        // runs.
        desktop.dispatchAsync([&, i] {
          if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++offThread;
          seen.push_back(i);
        });
      }
    });
  };
  std::thread a = dispatchFrom(seenA);
  std::thread b = dispatchFrom(seenB);
  // Joining blocks the GUI thread, so the work piles up first and the loop then has 2 * 200 = 400
  // items to run.
  a.join();
  b.join();
  ASSERT_TRUE(processEventsUntil([&] { return seenA.size() + seenB.size() == 2 * perThread; }));
  EXPECT_EQ(offThread.load(), 0);
  // Order is checked within each sending thread only; how the two sequences interleave is left
  // open.
  for (const auto* seen : {&seenA, &seenB}) {
    for (int i = 0; i < perThread; ++i) EXPECT_EQ((*seen)[i], i);
  }
}

TEST(QtMainQueue, DelayedWorkWaitsAtLeastItsDelay) {
  QtDesktop desktop("vessaro");
  const auto start = std::chrono::steady_clock::now();
  // The epoch value stands for "not run yet" and is what the wait below tests against.
  std::chrono::steady_clock::time_point ranAt{};
  desktop.dispatchAfter(150ms, [&] { ranAt = std::chrono::steady_clock::now(); });
  ASSERT_TRUE(processEventsUntil([&] { return ranAt != std::chrono::steady_clock::time_point{}; }));
  EXPECT_GE(ranAt - start, 150ms);
}

TEST(QtTimers, ARepeatingTimerTicksUntilInvalidatedFromItsOwnTick) {
  QtDesktop desktop("vessaro");
  int ticks = 0;
  auto timer = desktop.scheduledTimer(10ms, true, [&](Timer& self) {
    if (++ticks == 3) self.invalidate();
  });
  ASSERT_TRUE(processEventsUntil([&] { return ticks == 3; }));
  EXPECT_FALSE(timer->isValid());
  // A tick after the invalidation would show within several intervals.
  bool waited = false;
  desktop.dispatchAfter(100ms, [&] { waited = true; });
  ASSERT_TRUE(processEventsUntil([&] { return waited; }));
  EXPECT_EQ(ticks, 3);
}

TEST(QtTimers, AOneShotTimerFiresOnceAndIsThenInvalid) {
  QtDesktop desktop("vessaro");
  int ticks = 0;
  // Starts as true so that the false expected below can only have been written by the tick.
  bool validInTick = true;
  auto timer = desktop.scheduledTimer(10ms, false, [&](Timer& self) {
    ++ticks;
    validInTick = self.isValid();
  });
  EXPECT_TRUE(timer->isValid());
  ASSERT_TRUE(processEventsUntil([&] { return ticks == 1; }));
  EXPECT_FALSE(validInTick);
  EXPECT_FALSE(timer->isValid());
  bool waited = false;
  desktop.dispatchAfter(100ms, [&] { waited = true; });
  ASSERT_TRUE(processEventsUntil([&] { return waited; }));
  EXPECT_EQ(ticks, 1);
}

TEST(QtTimers, ATimerMayBeDestroyedInItsOwnTickOrBeforeItFires) {
  QtDesktop desktop("vessaro");
  int ticks = 0;
  std::unique_ptr<Timer> timer;
  // The callback reaches the timer through the variable declared above, so its reset destroys the
  // timer whose tick is still running.
  timer = desktop.scheduledTimer(10ms, true, [&](Timer&) {
    ++ticks;
    timer.reset();  // as a controller replacing its poll timer from inside a tick
  });
  int neverTicks = 0;
  auto destroyedEarly = desktop.scheduledTimer(10ms, true, [&](Timer&) { ++neverTicks; });
  // No events have been processed since it was scheduled, so it goes before its first tick.
  destroyedEarly.reset();
  ASSERT_TRUE(processEventsUntil([&] { return ticks == 1 && timer == nullptr; }));
  bool waited = false;
  desktop.dispatchAfter(100ms, [&] { waited = true; });
  ASSERT_TRUE(processEventsUntil([&] { return waited; }));
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(neverTicks, 0);
}

}  // namespace
}  // namespace vessaro::platform::qt
