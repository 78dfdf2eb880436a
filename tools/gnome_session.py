"""Pointer, keyboard and screenshots of a running GNOME Shell, over its session bus.

The compositor takes input only from a remote-desktop session, and only on the connection that
made it: every call here goes over one connection per object. The shell's screenshot interface
answers only a caller that owns the name of the screenshot tool.
"""

from gi.repository import Gio, GLib

MUTTER = "org.gnome.Mutter"
BUTTON_LEFT, BUTTON_RIGHT = 0x110, 0x111  # evdev codes
WIDTH, HEIGHT = 1280, 800  # the virtual monitor
KEY_RETURN, KEY_ESCAPE, KEY_UP = 0xFF0D, 0xFF1B, 0xFF52  # keysyms


def connect(address):
    return Gio.DBusConnection.new_for_address_sync(
        address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)


def call(bus, destination, path, interface, method, arguments=None, reply=None):
    return bus.call_sync(destination, path, interface, method, arguments,
                         GLib.VariantType.new(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, 15000, None)


class Screenshots:
    def __init__(self, address):
        self.bus = connect(address)
        call(self.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
             "RequestName", GLib.Variant("(su)", ("org.gnome.Screenshot", 4)), "(u)")

    def take(self, path):
        """Saves the whole screen as a PNG file at `path`."""
        done, written = call(self.bus, "org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                             "org.gnome.Shell.Screenshot", "Screenshot",
                             GLib.Variant("(bbs)", (False, False, path)), "(bs)").unpack()
        if not done:
            raise RuntimeError(f"the shell took no screenshot ({written})")


class RemoteInput:
    """A remote-desktop session: pointer moves, clicks and keys. The shell shows a sharing
    indicator in its panel while it runs."""

    def __init__(self, address):
        self.bus = connect(address)
        self.session = call(self.bus, MUTTER + ".RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                            MUTTER + ".RemoteDesktop", "CreateSession", None, "(o)").unpack()[0]
        self._session_call(MUTTER + ".RemoteDesktop.Session", "Start")
        self.x, self.y = 2 * WIDTH, 2 * HEIGHT
        self.move(0, 0)

    def _session_call(self, interface, method, arguments=None, reply=None):
        return call(self.bus, MUTTER + ".RemoteDesktop", self.session, interface, method,
                    arguments, reply)

    def move(self, x, y):
        """Moves the pointer to (x, y). Absolute moves need a screen-cast stream, and with it
        PipeWire; relative moves need nothing: the pointer was pushed into the top left corner
        once, where it stopped, and is moved from where it is since (virtual devices have no
        acceleration). Not through the corner each time: passing over another panel button
        while a menu is open switches menus."""
        self._session_call(MUTTER + ".RemoteDesktop.Session", "NotifyPointerMotionRelative",
                           GLib.Variant("(dd)", (float(x - self.x), float(y - self.y))))
        self.x, self.y = x, y

    def click(self, x, y, button=BUTTON_LEFT):
        self.move(x, y)
        for pressed in (True, False):
            self._session_call(MUTTER + ".RemoteDesktop.Session", "NotifyPointerButton",
                               GLib.Variant("(ib)", (button, pressed)))

    def key(self, keysym):
        for pressed in (True, False):
            self._session_call(MUTTER + ".RemoteDesktop.Session", "NotifyKeyboardKeysym",
                               GLib.Variant("(ub)", (keysym, pressed)))

    def close(self):
        try:
            self._session_call(MUTTER + ".RemoteDesktop.Session", "Stop")
        except GLib.Error:
            pass
