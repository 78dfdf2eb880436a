"""Reads and drives a program's StatusNotifierItem over the session bus, as a tray host does:
the item's properties (title, tooltip, status, icon) and its menu (DBusMenu GetLayout, Event
"clicked").
"""

from gi.repository import Gio, GLib

from polling import wait_until

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


class SniError(AssertionError):
    pass


def wait_for(condition, limit, what):
    return wait_until(condition, limit, what, SniError)


class SniDriver:
    def __init__(self, bus_address):
        self.bus = Gio.DBusConnection.new_for_address_sync(
            bus_address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)

    def _call(self, destination, path, interface, method, arguments=None, reply=None):
        return self.bus.call_sync(destination, path, interface, method, arguments,
                                  GLib.VariantType.new(reply) if reply else None,
                                  Gio.DBusCallFlags.NONE, 10000, None)

    def _property(self, destination, path, interface, name):
        value = self._call(destination, path, "org.freedesktop.DBus.Properties", "Get",
                           GLib.Variant("(ss)", (interface, name)), "(v)")
        return value.unpack()[0]

    def registered_items(self):
        try:
            return self._property(WATCHER, "/StatusNotifierWatcher", WATCHER,
                                  "RegisteredStatusNotifierItems")
        except GLib.Error:
            return []

    def _pid_of(self, service):
        return self._call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "GetConnectionUnixProcessID", GLib.Variant("(s)", (service,)),
                          "(u)").unpack()[0]

    def item_of(self, pid, limit=30):
        """The item that process pid registered with the tray host, once there is one."""

        def find():
            for entry in self.registered_items():
                service, _, path = entry.partition("/")
                # GNOME's watcher lists ":1.23@/StatusNotifierItem", KDE's ":1.23/StatusNotifierItem".
                service = service.rstrip("@")
                try:
                    if self._pid_of(service) == pid:
                        return Item(self, service, "/" + (path or "StatusNotifierItem"))
                except GLib.Error:
                    continue
            return None

        return wait_for(find, limit, f"a tray item of process {pid}")


class Item:
    def __init__(self, driver, service, path):
        self.driver = driver
        self.service = service
        self.path = path

    def property(self, name):
        return self.driver._property(self.service, self.path, ITEM, name)

    def title(self):
        return self.property("Title")

    def status(self):
        return self.property("Status")

    def tooltip(self):
        """The tooltip's title text."""
        return self.property("ToolTip")[2]

    def icon_name(self):
        return self.property("IconName")

    def icon_pixels(self):
        """The largest icon image as (width, height, ARGB bytes), or None without one."""
        images = self.property("IconPixmap")
        if not images:
            return None
        width, height, data = max(images, key=lambda image: image[0] * image[1])
        return width, height, bytes(data)

    def icon_opacity(self):
        """The mean alpha (0-255) of the icon's drawn pixels: lower when dimmed."""
        pixels = self.icon_pixels()
        if pixels is None:
            return None
        data = pixels[2]
        alphas = [data[i] for i in range(0, len(data), 4) if data[i] > 0]
        return sum(alphas) / len(alphas) if alphas else 0

    def menu_path(self):
        return self.property("Menu")

    def layout(self):
        """[(id, label, enabled, visible, type)] of the menu's top level, in order."""
        answer = self.driver._call(self.service, self.menu_path(), MENU, "GetLayout",
                                   GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        _, (_, _, children) = answer.unpack()
        entries = []
        for child in children:
            identifier, properties, _ = child
            entries.append((identifier, properties.get("label", ""),
                            properties.get("enabled", True), properties.get("visible", True),
                            properties.get("type", "standard")))
        return entries

    def labels(self):
        """(label, enabled) of every visible entry; separators read ("", False)."""
        result = []
        for _, label, enabled, visible, kind in self.layout():
            if not visible:
                continue
            result.append(("", False) if kind == "separator" else (label.replace("&", ""), enabled))
        return result

    def click(self, label):
        """Chooses a menu entry as the host does when a person clicks it. Returns at once, also
        when the entry opens a modal box."""
        for identifier, text, _, _, kind in self.layout():
            if kind != "separator" and text.replace("&", "") == label:
                self.driver._call(self.service, self.menu_path(), MENU, "Event",
                                  GLib.Variant("(isvu)", (identifier, "clicked",
                                                          GLib.Variant("i", 0), 0)))
                return
        raise SniError(f"the menu has no entry {label!r}: {self.labels()}")
