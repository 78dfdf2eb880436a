#include "platform/qt/tray_host.h"

#include <xcb/xcb.h>

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <cstdlib>
#include <memory>

namespace vessaro::platform::qt {
namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
// A watcher that does not answer within this is taken as absent; the next probe asks again.
constexpr int watcherReplyMs = 250;

bool statusNotifierHostRegistered() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  const auto owned = bus.interface()->isServiceRegistered(watcherService);
  if (!owned.isValid() || !owned.value()) return false;
  QDBusMessage ask = QDBusMessage::createMethodCall(
      watcherService, QStringLiteral("/StatusNotifierWatcher"),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  ask << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
  const QDBusMessage reply = bus.call(ask, QDBus::Block, watcherReplyMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  return qvariant_cast<QDBusVariant>(reply.arguments().front()).variant().toBool();
}

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <class Reply>
using XcbReply = std::unique_ptr<Reply, FreeReply>;

// The screen number in DISPLAY (":0.1" is screen 1); the tray selection is per screen.
int displayScreen() {
  const QByteArray display = qgetenv("DISPLAY");
  const int colon = display.lastIndexOf(':');
  const int dot = display.indexOf('.', colon < 0 ? 0 : colon);
  return dot < 0 ? 0 : display.mid(dot + 1).toInt();
}

bool xembedTrayRunning() {
  auto* x11 =
      qGuiApp == nullptr ? nullptr : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 == nullptr ? nullptr : x11->connection();
  if (connection == nullptr) return false;
  const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(displayScreen());
  const XcbReply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, false, name.size(), name.constData()), nullptr));
  if (atom == nullptr) return false;
  const XcbReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      connection, xcb_get_selection_owner(connection, atom->atom), nullptr));
  return owner != nullptr && owner->owner != XCB_NONE;
}

}  // namespace

TrayHost probeTrayHost() {
  if (statusNotifierHostRegistered()) return TrayHost::statusNotifierItem;
  if (xembedTrayRunning()) return TrayHost::xembed;
  return TrayHost::none;
}

}  // namespace vessaro::platform::qt
