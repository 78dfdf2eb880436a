#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/desktop.h"

class QDBusPendingCallWatcher;

namespace vessaro::platform::qt {

// Receives the service's signals, which QtDBus delivers only to slots.
class NotificationSignals : public QObject {
  Q_OBJECT
 public:
  std::function<void(uint id, const QString& key)> onAction;
  std::function<void(uint id)> onClosed;

 public slots:
  void actionInvoked(uint id, const QString& key) {
    if (onAction) onAction(id, key);
  }
  void notificationClosed(uint id, uint /*reason*/) {
    if (onClosed) onClosed(id);
  }
};

// Desktop notifications over org.freedesktop.Notifications on a session bus. Without a
// notification service nothing is shown and nothing fails.
class QtNotifications {
 public:
  explicit QtNotifications(QDBusConnection bus = QDBusConnection::sessionBus());
  ~QtNotifications();
  QtNotifications(const QtNotifications&) = delete;
  QtNotifications& operator=(const QtNotifications&) = delete;

  // Whether a notification service is there (or would be started by the bus).
  bool serviceAvailable() const;
  // Sends the notification; false, with nothing sent, without a service. The actions'
  // handlers run on the GUI thread when the person picks one.
  bool post(Notification notification);

 private:
  void onActionInvoked(uint id, const QString& key);
  void onClosed(uint id);

  QDBusConnection bus_;
  std::unique_ptr<NotificationSignals> signals_;
  // Notify calls whose reply (the notification's id) has not come yet.
  std::vector<std::unique_ptr<QDBusPendingCallWatcher>> pending_;
  // The actions of each notification that is still shown, by the server's id.
  std::map<uint, std::vector<Notification::Action>> shown_;
};

}  // namespace vessaro::platform::qt
