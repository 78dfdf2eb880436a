#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <chrono>
#include <vector>

#include "platform/qt/tray_host.h"
#include "private_bus.h"
#include "qt_test_support.h"

namespace vessaro::platform::qt {
namespace {

using testing::processEventsUntil;
using namespace std::chrono_literals;

const QString watcherName = QStringLiteral("org.kde.StatusNotifierWatcher");

// A session bus without service folders, so nothing is started on it.
using EmptyBus = vessaro::testing::PrivateBus;

// The watcher a desktop's tray runs, as far as a tray host's presence goes.
class FakeWatcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)

 public:
  bool hostRegistered() const { return registered; }
  std::atomic<bool> registered = false;

 signals:
  void StatusNotifierHostRegistered();
  void StatusNotifierHostUnregistered();
};

class TrayHostWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QProcess::execute(QStringLiteral("sh"),
                          {QStringLiteral("-c"), QStringLiteral("command -v dbus-daemon")}) != 0) {
      GTEST_SKIP() << "dbus-daemon is not installed";
    }
    ASSERT_TRUE(bus.ready());
    server = bus.connect(QStringLiteral("tray-test-server"));
    ASSERT_TRUE(server.registerObject(
        QStringLiteral("/StatusNotifierWatcher"), &watcher,
        QDBusConnection::ExportAllProperties | QDBusConnection::ExportAllSignals));
    // The watcher answers from a thread of its own, as another process would, while the
    // watch's first question blocks this one.
    watcher.moveToThread(&watcherThread);
    watcherThread.start();
  }
  void TearDown() override {
    watcherThread.quit();
    watcherThread.wait();
    QDBusConnection::disconnectFromBus(QStringLiteral("tray-test-server"));
    QDBusConnection::disconnectFromBus(QStringLiteral("tray-test-client"));
  }
  void settle() {
    processEventsUntil([] { return false; }, 300ms);
  }
  // Sent from the watcher's own thread, as its process would.
  void announce(void (FakeWatcher::*signal)()) {
    QMetaObject::invokeMethod(
        &watcher, [this, signal] { emit(watcher.*signal)(); }, Qt::QueuedConnection);
  }

  EmptyBus bus;
  QDBusConnection server{QString()};
  QThread watcherThread;
  FakeWatcher watcher;  // destroyed before its thread object
};

// Told by the bus, not found by asking again and again: each change arrives as it happens.
TEST_F(TrayHostWatchTest, FollowsTheWatchersOwnerAndItsHostRegistrations) {
  std::vector<TrayHost> seen;
  TrayHostWatch watch(bus.connect(QStringLiteral("tray-test-client")),
                      [&](TrayHost now) { seen.push_back(now); });
  EXPECT_EQ(watch.current(), TrayHost::none);

  // A watcher alone is no host: items registered with it would show nowhere.
  ASSERT_TRUE(server.registerService(watcherName));
  settle();
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(watch.current(), TrayHost::none);

  watcher.registered = true;
  announce(&FakeWatcher::StatusNotifierHostRegistered);
  ASSERT_TRUE(processEventsUntil([&] { return seen.size() == 1; }, 5s));
  EXPECT_EQ(seen.back(), TrayHost::statusNotifierItem);

  // The panel ends, and comes back with its host already registered.
  ASSERT_TRUE(server.unregisterService(watcherName));
  ASSERT_TRUE(processEventsUntil([&] { return seen.size() == 2; }, 5s));
  EXPECT_EQ(seen.back(), TrayHost::none);
  ASSERT_TRUE(server.registerService(watcherName));
  ASSERT_TRUE(processEventsUntil([&] { return seen.size() == 3; }, 5s));
  EXPECT_EQ(seen.back(), TrayHost::statusNotifierItem);

  // Its host unregisters, leaving the watcher without one.
  watcher.registered = false;
  announce(&FakeWatcher::StatusNotifierHostUnregistered);
  ASSERT_TRUE(processEventsUntil([&] { return seen.size() == 4; }, 5s));
  EXPECT_EQ(seen.back(), TrayHost::none);
  settle();
  EXPECT_EQ(seen.size(), 4u) << "each change is told once";
}

TEST_F(TrayHostWatchTest, AHostThatRunsAlreadyIsKnownAtOnce) {
  watcher.registered = true;
  ASSERT_TRUE(server.registerService(watcherName));
  int changes = 0;
  TrayHostWatch watch(bus.connect(QStringLiteral("tray-test-client")),
                      [&](TrayHost) { ++changes; });
  EXPECT_EQ(watch.current(), TrayHost::statusNotifierItem);
  settle();
  EXPECT_EQ(changes, 0);
}

// KDE's watcher sends no signal when a host registers: the host is seen taking its name, and
// registers with the watcher a moment after that.
TEST_F(TrayHostWatchTest, AHostIsSeenByItsNameWhereTheWatcherSendsNoSignal) {
  ASSERT_TRUE(server.registerService(watcherName));
  std::vector<TrayHost> seen;
  TrayHostWatch watch(bus.connect(QStringLiteral("tray-test-client")),
                      [&](TrayHost now) { seen.push_back(now); });
  QDBusConnection host = bus.connect(QStringLiteral("tray-test-host"));
  ASSERT_TRUE(host.registerService(QStringLiteral("org.kde.StatusNotifierHost-1234")));
  settle();
  watcher.registered = true;
  ASSERT_TRUE(processEventsUntil([&] { return seen.size() == 1; }, 5s));
  EXPECT_EQ(seen.back(), TrayHost::statusNotifierItem);
  QDBusConnection::disconnectFromBus(QStringLiteral("tray-test-host"));
}

}  // namespace
}  // namespace vessaro::platform::qt

#include "tray_host_watch_test.moc"
