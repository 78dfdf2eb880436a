/*
 * Sends desktop notifications over a private D-Bus bus and checks what arrives and what comes
 * back. The test plays both ends inside one process on two named connections:
 * FakeNotificationServer records Notify calls on one, QtNotifications posts on the other. The
 * service must be registered before the client posts, and events must be processed for calls,
 * replies and signals to travel. The second test covers a bus without the service and a connection
 * that never opened.
 */
#include "platform/qt/notifications.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include "private_bus.h"
#include "qt_test_support.h"

namespace vessaro::testing {

// A notification service as small as the test needs: it records each Notify call and
// answers with increasing ids.
class FakeNotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Call {
    QString appName;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
  };
  std::vector<Call> calls;

 public slots:
  // QtDBus derives the D-Bus signature from these parameter types, so their order and types have
  // to match what the client sends, including the two that go unused.
  uint Notify(const QString& appName, uint /*replacesId*/, const QString& icon,
              const QString& summary, const QString& body, const QStringList& actions,
              const QVariantMap& hints, int /*expireTimeout*/) {
    calls.push_back({appName, icon, summary, body, actions, hints});
    // Called after the push, so the first notification gets 1 + 40 = 41, an id that cannot be
    // mistaken for an index or a count.
    return static_cast<uint>(calls.size()) + 40;
  }
  QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
};

namespace {

class NotificationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, but TearDown still runs.
    if (!PrivateBus::installed()) GTEST_SKIP() << "dbus-daemon is not installed";
    ASSERT_TRUE(bus.ready());
  }
  void TearDown() override {
    // Qt keeps connections by name for the whole process. Left in place, the next test would get
    // this one back, tied to a bus that has ended.
    QDBusConnection::disconnectFromBus(QStringLiteral("vessaro-test-client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("vessaro-test-server"));
  }

  // GoogleTest builds a new fixture for each test, so each has its own bus daemon.
  PrivateBus bus;
};

TEST_F(NotificationsTest, ANotificationReachesTheServiceAndItsActionComesBack) {
  QDBusConnection serverBus = bus.connect(QStringLiteral("vessaro-test-server"));
  FakeNotificationServer server;
  // The object is in place before the name is claimed, so whoever sees the service can already
  // call it.
  ASSERT_TRUE(serverBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                       QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(serverBus.registerService(QStringLiteral("org.freedesktop.Notifications")));

  platform::qt::QtNotifications notifications(bus.connect(QStringLiteral("vessaro-test-client")));
  EXPECT_TRUE(notifications.serviceAvailable());
  int started = 0;
  platform::Notification notification;
  notification.summary = "The show services stopped";
  notification.body = "They ended on their own.";
  notification.actions.push_back({"Start Show Services", [&] { ++started; }});
  ASSERT_TRUE(notifications.post(notification));

  ASSERT_TRUE(processEventsUntil([&] { return server.calls.size() == 1; }));
  const auto& call = server.calls[0];
  EXPECT_EQ(call.appName, "Vessaro");
  EXPECT_EQ(call.icon, "vessaro");
  EXPECT_EQ(call.summary, "The show services stopped");
  EXPECT_EQ(call.body, "They ended on their own.");
  // Actions travel as pairs of key and label; the key of the only action is its index, 0.
  EXPECT_EQ(call.actions, (QStringList{"0", "Start Show Services"}));
  EXPECT_EQ(call.hints.value("desktop-entry").toString(), "vessaro");

  // The person picks the action: only the id the service gave counts.
  const auto invoke = [&](uint id, const QString& key) {
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    signal << id << key;
    serverBus.send(signal);
  };
  // The recorded call shows only that the request arrived. The client also needs the reply to
  // learn id 41, or the signals below would match nothing.
  processEventsUntil([] { return false; }, std::chrono::milliseconds(200));  // the reply
  // An unknown id, then the right id with an unknown key, then the true match. The wrong ones go
  // first on the same connection, so they have arrived by the time the action runs.
  invoke(99, QStringLiteral("0"));
  invoke(41, QStringLiteral("7"));
  invoke(41, QStringLiteral("0"));
  ASSERT_TRUE(processEventsUntil([&] { return started > 0; }));
  // Leaves time for a second, unwanted run, which would make the count 2.
  processEventsUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(started, 1);
}

TEST_F(NotificationsTest, WithoutAServiceNothingIsSentAndNothingFails) {
  platform::qt::QtNotifications notifications(bus.connect(QStringLiteral("vessaro-test-client")));
  EXPECT_FALSE(notifications.serviceAvailable());
  platform::Notification notification;
  notification.summary = "nobody listens";
  EXPECT_FALSE(notifications.post(notification));

  // And without any bus at all.
  platform::qt::QtNotifications unconnected(QDBusConnection::connectToBus(
      QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("vessaro-test-nobus")));
  // The bus address leads nowhere, so the connection is not open and post has to answer false.
  EXPECT_FALSE(unconnected.post(notification));
  QDBusConnection::disconnectFromBus(QStringLiteral("vessaro-test-nobus"));
}

}  // namespace
}  // namespace vessaro::testing

#include "notifications_test.moc"
