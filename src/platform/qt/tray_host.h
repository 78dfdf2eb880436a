#pragma once

#include <QAbstractNativeEventFilter>
#include <QDBusConnection>
#include <QObject>
#include <functional>
#include <memory>

class QDBusServiceWatcher;

namespace vessaro::platform::qt {

// Which kind of tray host the desktop runs now.
enum class TrayHost {
  none,
  xembed,              // an X11 system tray that embeds icon windows
  statusNotifierItem,  // a StatusNotifierItem host on the session bus (any display system)
};

// Asks the desktop which tray host runs. Quick: the bus daemon and the X server answer at once,
// and a host that hangs is given a short bound.
TrayHost probeTrayHost();

using TrayHostProbe = std::function<TrayHost()>;

class XembedTrayWatch;

// Learns of tray hosts as they come and go, by events only, so an idle program sleeps with or
// without a tray: on the session bus, the owner of the StatusNotifierWatcher name and the
// watcher's host registrations; on X11, the owner of the tray selection, through XFixes
// selection events. Where both kinds run, the richer StatusNotifierItem wins.
class TrayHostWatch : public QObject {
  Q_OBJECT

 public:
  using Changed = std::function<void(TrayHost now)>;

  // Asks once at the start (as probeTrayHost does), then listens. `changed` is called on the
  // main thread each time current() changes.
  TrayHostWatch(QDBusConnection bus, Changed changed);
  explicit TrayHostWatch(Changed changed);
  ~TrayHostWatch() override;
  TrayHostWatch(const TrayHostWatch&) = delete;
  TrayHostWatch& operator=(const TrayHostWatch&) = delete;

  TrayHost current() const;

 private slots:
  void onHostRegistered();
  void onHostUnregistered();
  void onNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

 private:
  void askWatcher();
  void update();

  QDBusConnection bus_;
  Changed changed_;
  std::unique_ptr<QDBusServiceWatcher> watcherOwner_;
  std::unique_ptr<XembedTrayWatch> xembed_;
  bool statusNotifierHost_ = false;
  bool xembedTray_ = false;
  unsigned asked_ = 0;  // the latest question to the watcher; older answers are stale
  TrayHost reported_ = TrayHost::none;
};

}  // namespace vessaro::platform::qt
