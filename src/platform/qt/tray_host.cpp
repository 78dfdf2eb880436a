/*
 * Finds which kind of tray host the desktop runs, either once by probing or continuously with a
 * callback on change. Two sources feed the answer: a property of the StatusNotifier watcher on the
 * session bus, and the owner of the X11 tray selection. The continuous watch subscribes to a
 * source before asking for its present state, keeps one flag for each source, and lets the bus win
 * when both are set. Bus events mostly lead to a fresh asynchronous question, while X11 events
 * carry the new state themselves. Both paths end in update(), which passes on a change of the
 * combined answer and drops the rest.
 */
#include "platform/qt/tray_host.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QTimer>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

namespace vessaro::platform::qt {
namespace {

// Serves as bus name and as interface name, both for the property and for the watcher's signals.
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
// A watcher that does not answer within this is taken as absent; the next probe asks again.
constexpr int watcherReplyMs = 250;

// Shared by the blocking question at the start and the asynchronous ones later, so both read the
// same property.
QDBusMessage hostRegisteredQuestion() {
  QDBusMessage ask = QDBusMessage::createMethodCall(
      watcherService, watcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
      QStringLiteral("Get"));
  ask << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
  return ask;
}

// Blocks the caller. Ownership is checked first, so the property is asked for only when some
// process holds the watcher's name; a bus error, a timeout or an empty reply counts as no host.
bool statusNotifierHostRegistered(QDBusConnection bus) {
  if (!bus.isConnected()) return false;
  const auto owned = bus.interface()->isServiceRegistered(watcherService);
  if (!owned.isValid() || !owned.value()) return false;
  const QDBusMessage reply = bus.call(hostRegisteredQuestion(), QDBus::Block, watcherReplyMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  // Properties.Get returns a D-Bus variant, so the boolean sits one wrapper deeper than the
  // argument itself.
  return qvariant_cast<QDBusVariant>(reply.arguments().front()).variant().toBool();
}

// xcb hands out replies allocated with malloc, and the caller must release them with free, not
// delete.
struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <class Reply>
using XcbReply = std::unique_ptr<Reply, FreeReply>;

// The screen number in DISPLAY (":0.1" is screen 1); the tray selection is per screen.
int displayScreen() {
  const QByteArray display = qgetenv("DISPLAY");
  // The dot is looked for after the last colon, so dots in a host name do not count: "a.b:0" has
  // none after its colon and gives screen 0, while "a.b:0.1" gives 1.
  const int colon = display.lastIndexOf(':');
  const int dot = display.indexOf('.', colon < 0 ? 0 : colon);
  return dot < 0 ? 0 : display.mid(dot + 1).toInt();
}

// Null when Qt does not run on X11, as on Wayland. The connection belongs to Qt and must not be
// closed here.
xcb_connection_t* x11Connection() {
  auto* x11 =
      qGuiApp == nullptr ? nullptr : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 == nullptr ? nullptr : x11->connection();
}

// The tray selection of this display's screen; none without X11.
xcb_atom_t traySelection(xcb_connection_t* connection) {
  // For DISPLAY ":0.1" this is "_NET_SYSTEM_TRAY_S1". The false below has the server create the
  // atom if it does not exist yet, so a tray that has never run can still be waited for.
  const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(displayScreen());
  const XcbReply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, false, name.size(), name.constData()), nullptr));
  return atom == nullptr ? XCB_NONE : atom->atom;
}

bool selectionOwned(xcb_connection_t* connection, xcb_atom_t selection) {
  const XcbReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      connection, xcb_get_selection_owner(connection, selection), nullptr));
  return owner != nullptr && owner->owner != XCB_NONE;
}

bool xembedTrayRunning() {
  xcb_connection_t* connection = x11Connection();
  if (connection == nullptr) return false;
  const xcb_atom_t selection = traySelection(connection);
  return selection != XCB_NONE && selectionOwned(connection, selection);
}

xcb_window_t rootWindow(xcb_connection_t* connection) {
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  // Screen 1 takes one step along the list; a number past the last screen runs the list out and
  // yields XCB_NONE.
  for (int skip = displayScreen(); skip > 0 && screens.rem > 0; --skip) {
    xcb_screen_next(&screens);
  }
  return screens.rem > 0 ? screens.data->root : XCB_NONE;
}

}  // namespace

TrayHost probeTrayHost() {
  if (statusNotifierHostRegistered(QDBusConnection::sessionBus())) {
    return TrayHost::statusNotifierItem;
  }
  if (xembedTrayRunning()) return TrayHost::xembed;
  return TrayHost::none;
}

// The owner of the X11 tray selection, told by the X server as it changes (XFixes): no
// question is asked after the first.
class XembedTrayWatch : public QAbstractNativeEventFilter {
 public:
  explicit XembedTrayWatch(std::function<void(bool owned)> ownerChanged)
      : ownerChanged_(std::move(ownerChanged)) {
    connection_ = x11Connection();
    if (connection_ == nullptr) return;
    // This data is cached by xcb and stays its property, hence a plain pointer and no XcbReply.
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection_, &xcb_xfixes_id);
    selection_ = traySelection(connection_);
    const xcb_window_t root = rootWindow(connection_);
    if (xfixes == nullptr || !xfixes->present || selection_ == XCB_NONE || root == XCB_NONE) {
      // No events to be had: what the start saw stays.
      owned_ = selection_ != XCB_NONE && selectionOwned(connection_, selection_);
      return;
    }
    // The server assigns an extension's event numbers at run time, so the notify event is
    // recognised relative to this base.
    firstEvent_ = xfixes->first_event;
    // XFixes requires a client to negotiate the version before its other requests. The reply's
    // content is not used; it is held so that it gets freed.
    const XcbReply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
        connection_,
        xcb_xfixes_query_version(connection_, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
        nullptr));
    // A tray that crashes does not give up the selection itself, so the destruction of its window
    // and the closing of its client are listened for too.
    xcb_xfixes_select_selection_input(connection_, root, selection_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // Asked after listening starts, so a tray that comes in between is not missed.
    owned_ = selectionOwned(connection_, selection_);
    QCoreApplication::instance()->installNativeEventFilter(this);
    listening_ = true;
  }
  ~XembedTrayWatch() override {
    if (listening_ && QCoreApplication::instance() != nullptr) {
      QCoreApplication::instance()->removeNativeEventFilter(this);
    }
  }
  XembedTrayWatch(const XembedTrayWatch&) = delete;
  XembedTrayWatch& operator=(const XembedTrayWatch&) = delete;

  bool owned() const { return owned_; }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType != "xcb_generic_event_t" || message == nullptr) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event another client sent.
    if ((event->response_type & 0x7f) != firstEvent_ + XCB_XFIXES_SELECTION_NOTIFY) return false;
    const auto* notice = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
    if (notice->selection != selection_) return false;
    // The destroy and close notices mean no owner whatever their owner field says; a set-owner
    // notice with XCB_NONE means the selection was given up.
    owned_ = notice->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER &&
             notice->owner != XCB_NONE;
    // Also called when one tray replaces another and the value stays true; update() filters that
    // out.
    if (ownerChanged_) ownerChanged_(owned_);
    return false;  // others may want it too
  }

 private:
  std::function<void(bool)> ownerChanged_;
  xcb_connection_t* connection_ = nullptr;
  xcb_atom_t selection_ = XCB_NONE;
  std::uint8_t firstEvent_ = 0;
  bool owned_ = false;
  bool listening_ = false;
};

TrayHostWatch::TrayHostWatch(Changed changed)
    : TrayHostWatch(QDBusConnection::sessionBus(), std::move(changed)) {}

// Does not call `changed` while constructing: the caller reads the starting state from current().
// Without a bus connection only the X11 tray counts.
TrayHostWatch::TrayHostWatch(QDBusConnection bus, Changed changed)
    : bus_(std::move(bus)), changed_(std::move(changed)) {
  if (bus_.isConnected()) {
    // Listening starts before the first question, so a host that registers in between is
    // not missed.
    bus_.connect(watcherService, watcherPath, watcherService,
                 QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(onHostRegistered()));
    bus_.connect(watcherService, watcherPath, watcherService,
                 QStringLiteral("StatusNotifierHostUnregistered"), this,
                 SLOT(onHostUnregistered()));
    // KDE's watcher does not send StatusNotifierHostRegistered: a host is seen taking its
    // conventional name instead, and the watcher asked again.
    bus_.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                 SLOT(onNameOwnerChanged(QString, QString, QString)));
    watcherOwner_ = std::make_unique<QDBusServiceWatcher>(watcherService, bus_,
                                                          QDBusServiceWatcher::WatchForOwnerChange);
    QObject::connect(watcherOwner_.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
                     [this](const QString&, const QString&, const QString& newOwner) {
                       // A new or replaced watcher has its own list of hosts, so it is asked; the
                       // old flag stands until it answers.
                       if (!newOwner.isEmpty()) {
                         askWatcher();
                         return;
                       }
                       ++asked_;  // what the gone watcher still answers is stale
                       statusNotifierHost_ = false;
                       update();
                     });
    statusNotifierHost_ = statusNotifierHostRegistered(bus_);
  }
  xembed_ = std::make_unique<XembedTrayWatch>([this](bool owned) {
    xembedTray_ = owned;
    update();
  });
  xembedTray_ = xembed_->owned();
  // Sets the baseline, so the first callback comes with the first difference from this state.
  reported_ = current();
}

TrayHostWatch::~TrayHostWatch() = default;

TrayHost TrayHostWatch::current() const {
  if (statusNotifierHost_) return TrayHost::statusNotifierItem;
  if (xembedTray_) return TrayHost::xembed;
  return TrayHost::none;
}

void TrayHostWatch::onHostRegistered() {
  statusNotifierHost_ = true;
  update();
}

// The bus sends this for all names, so the prefix picks out hosts. It also comes when a host loses
// its name, and the watcher is asked then as well.
void TrayHostWatch::onNameOwnerChanged(const QString& name, const QString&, const QString&) {
  if (!name.startsWith(QStringLiteral("org.kde.StatusNotifierHost-"))) return;
  askWatcher();
  // The host registers with the watcher only after taking its name: ask again a little later.
  for (const int ms : {500, 2000}) QTimer::singleShot(ms, this, [this] { askWatcher(); });
}

void TrayHostWatch::onHostUnregistered() {
  // Another host may still be registered: the watcher knows.
  askWatcher();
}

// Numbers the questions so that just the latest answer counts: if question 4 goes out while 3 is
// pending, the answer to 3 finds asked_ at 4 and is dropped.
void TrayHostWatch::askWatcher() {
  const unsigned question = ++asked_;
  // Owned by this watch as its child until answered; it then deletes itself.
  auto call = std::make_unique<QDBusPendingCallWatcher>(
      bus_.asyncCall(hostRegisteredQuestion(), watcherReplyMs), this);
  QObject::connect(call.get(), &QDBusPendingCallWatcher::finished, this,
                   [this, question](QDBusPendingCallWatcher* answered) {
                     // Before the stale check, so dropped answers are freed too; deferred because
                     // the object is still sending this signal.
                     answered->deleteLater();
                     if (question != asked_) return;
                     const QDBusPendingReply<QDBusVariant> reply = *answered;
                     // An error or a timeout counts as no host, as in the blocking question.
                     statusNotifierHost_ = !reply.isError() && reply.value().variant().toBool();
                     update();
                   });
  // The parent given above owns the call now; keeping it in the unique_ptr would delete it before
  // its answer came.
  call.release();
}

void TrayHostWatch::update() {
  const TrayHost now = current();
  if (now == reported_) return;
  // Stored before the callback, so a nested update() compares with the new state. If the X11 tray
  // goes while a bus host remains, current() is unchanged and nothing is reported.
  reported_ = now;
  if (changed_) changed_(now);
}

}  // namespace vessaro::platform::qt
