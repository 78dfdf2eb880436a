#pragma once

#include <functional>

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

}  // namespace vessaro::platform::qt
