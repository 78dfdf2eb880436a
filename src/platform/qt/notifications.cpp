/*
 * Sends desktop notifications as D-Bus calls and runs an action's handler when the service signals
 * that it was picked. A post goes out asynchronously and its watcher stays in pending_ until the
 * reply brings the server's id; the actions are then filed in shown_ under that id. The pick
 * signal finds its handler there, and the closing signal drops the entry. A notification without
 * actions, or one answered with an error, leaves nothing in shown_.
 */
#include "platform/qt/notifications.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>
#include <utility>

namespace vessaro::platform::qt {
namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
// -1: the server's own default time on screen.
constexpr int defaultExpiry = -1;

}  // namespace

QtNotifications::QtNotifications(QDBusConnection bus)
    : bus_(std::move(bus)), signals_(std::make_unique<NotificationSignals>()) {
  signals_->onAction = [this](uint id, const QString& key) { onActionInvoked(id, key); };
  signals_->onClosed = [this](uint id) { onClosed(id); };
  // Without a bus the object still works: serviceAvailable() answers false, and so does post().
  if (!bus_.isConnected()) return;
  // From any sender: the service may be started, or restarted, after this.
  bus_.connect(QString(), objectPath, interface, QStringLiteral("ActionInvoked"), signals_.get(),
               SLOT(actionInvoked(uint, QString)));
  bus_.connect(QString(), objectPath, interface, QStringLiteral("NotificationClosed"),
               signals_.get(), SLOT(notificationClosed(uint, uint)));
}

QtNotifications::~QtNotifications() {
  // The watchers refer to this object in their handlers: they go first.
  pending_.clear();
}

bool QtNotifications::serviceAvailable() const {
  if (!bus_.isConnected() || bus_.interface() == nullptr) return false;
  // A running service is enough; otherwise the bus must be able to start one on demand. A failed
  // query counts as no service.
  const auto registered = bus_.interface()->isServiceRegistered(service);
  if (registered.isValid() && registered.value()) return true;
  const auto activatable = bus_.interface()->activatableServiceNames();
  return activatable.isValid() && activatable.value().contains(service);
}

bool QtNotifications::post(Notification notification) {
  if (!serviceAvailable()) return false;
  QStringList actions;
  for (std::size_t i = 0; i < notification.actions.size(); ++i) {
    // The list is flat, each key followed by its label. The key is the action's index: "Open" and
    // "Later" become 0, Open, 1, Later, and onActionInvoked() reads the index back.
    actions << QString::number(i) << QString::fromStdString(notification.actions[i].label);
  }
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("vessaro"));
  QDBusMessage call =
      QDBusMessage::createMethodCall(service, objectPath, interface, QStringLiteral("Notify"));
  // The argument types form the call's signature, so the id of the notification to replace must be
  // unsigned; 0 replaces none.
  call << QStringLiteral("Vessaro") << 0u << QStringLiteral("vessaro")
       << QString::fromStdString(notification.summary) << QString::fromStdString(notification.body)
       << actions << hints << defaultExpiry;

  // Asynchronous: a slow server must not hold up the GUI thread.
  pending_.push_back(std::make_unique<QDBusPendingCallWatcher>(bus_.asyncCall(call)));
  QDBusPendingCallWatcher* watcher = pending_.back().get();
  QObject::connect(
      watcher, &QDBusPendingCallWatcher::finished, signals_.get(),
      [this, actions = std::move(notification.actions)](QDBusPendingCallWatcher* finished) mutable {
        QDBusPendingReply<uint> reply = *finished;
        // Not deleted inside its own signal: handed to the event loop.
        for (auto& held : pending_) {
          if (held.get() == finished) held.release()->deleteLater();
        }
        // release() left a null in the list; erasing it inside the loop would invalidate the
        // loop's iterators.
        std::erase(pending_, nullptr);
        if (reply.isError() || actions.empty()) return;
        shown_[reply.value()] = std::move(actions);
      });
  // True means the call was sent; a later error reply is not reported to the caller.
  return true;
}

void QtNotifications::onActionInvoked(uint id, const QString& key) {
  // The signal can concern another program's notification, so an unknown id is ignored.
  const auto found = shown_.find(id);
  if (found == shown_.end()) return;
  bool isNumber = false;
  const uint index = key.toUInt(&isNumber);
  // With two actions only the keys 0 and 1 pass; a word such as "default" fails the conversion.
  if (!isNumber || index >= found->second.size()) return;
  // A copy, so that the handler stays alive if the entry is erased while it runs.
  auto handler = found->second[index].handler;
  if (handler) handler();
}

void QtNotifications::onClosed(uint id) {
  shown_.erase(id);
}

}  // namespace vessaro::platform::qt
