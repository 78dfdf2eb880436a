"""Drives the vessaro program on a virtual desktop as a person would: clicks its tray icon, reads
its status menu, its alerts and its folder dialog through the accessibility tree (AT-SPI), and
clicks or presses what a person would.

Import it only after the desktop's DBUS_SESSION_BUS_ADDRESS and DISPLAY are in os.environ: the
accessibility library finds its bus through them when it is first loaded.
"""

import os
import subprocess
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402

import pyatspi  # noqa: E402
from polling import wait_until  # noqa: E402


DEBUG = bool(os.environ.get("VESSARO_DRIVER_DEBUG"))


class DriverError(AssertionError):
    pass


def pump(seconds=0.05):
    """Lets the accessibility library deliver its events for a short while."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        while context.pending():
            context.iteration(False)
        time.sleep(0.01)


def wait_for(condition, limit, what):
    """Waits until condition() gives a true value and returns it; events keep flowing meanwhile."""
    return wait_until(condition, limit, what, DriverError, pause=lambda: pump(0.1))


def role(accessible):
    try:
        return accessible.getRoleName()
    except Exception:
        return ""


def name(accessible):
    try:
        return accessible.name or ""
    except Exception:
        return ""


def is_showing(accessible):
    try:
        return accessible.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def is_sensitive(accessible):
    return accessible.getState().contains(pyatspi.STATE_SENSITIVE)


def children(accessible):
    try:
        return [accessible.getChildAtIndex(i) for i in range(accessible.childCount)]
    except Exception:
        return []


def descendants(accessible, depth=12):
    found = []
    if depth == 0:
        return found
    for child in children(accessible):
        if child is None:
            continue
        found.append(child)
        found.extend(descendants(child, depth - 1))
    return found


def box(accessible):
    """(x, y, width, height) of the element on the screen."""
    extents = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if extents.width <= 0 or extents.height <= 0:
        raise DriverError(f"{role(accessible)} {name(accessible)!r} has no area on the screen")
    return extents.x, extents.y, extents.width, extents.height


def center(accessible):
    x, y, width, height = box(accessible)
    return x + width // 2, y + height // 2


class TrayDriver:
    """One program on one virtual desktop. `env` is the desktop's environment; `pid` the
    program's process id, which tells its accessible application from any other.

    Make the driver before starting the program: the program learns at its start which events
    anyone listens to, and a listener that registers while it is starting up may never hear
    from it."""

    def __init__(self, env, pid=None, classname="vessaro"):
        self.env = env
        self.pid = pid
        self.classname = classname
        self._popups = []
        self._listener = self._on_showing
        pyatspi.Registry.registerEventListener(self._listener, "object:state-changed:showing")

    def close(self):
        try:
            pyatspi.Registry.deregisterEventListener(self._listener, "object:state-changed:showing")
        except Exception:
            pass

    def _on_showing(self, event):
        if DEBUG:
            print(f"event {event.type} {event.detail1} {role(event.source)}", flush=True)
        if event.detail1 == 1 and role(event.source) == "popup menu":
            self._popups.append(event.source)

    def _xdotool(self, *arguments, check=True):
        return subprocess.run(
            ["xdotool", *arguments], env=self.env, capture_output=True, text=True, check=check
        )

    # The tray icon and the status menu.

    def tray_icon_window(self, limit=30):
        def find():
            found = self._xdotool("search", "--onlyvisible", "--classname", self.classname,
                                  check=False)
            windows = found.stdout.split()
            for window in windows:
                geometry = self._xdotool("getwindowgeometry", "--shell", window, check=False)
                values = dict(
                    line.split("=", 1) for line in geometry.stdout.splitlines() if "=" in line
                )
                # The icon is the small square the tray host embedded; dialogs are larger.
                if int(values.get("WIDTH", 0)) <= 64 and int(values.get("HEIGHT", 0)) <= 64:
                    return window
            return None

        return wait_for(find, limit, "the tray icon")

    def open_status_menu(self, limit=30):
        """Clicks the tray icon and returns the popup menu once it shows. A click that the icon
        did not take yet (it is embedded a moment after it is mapped) is repeated, never faster
        than a double click would be."""
        self._popups.clear()
        deadline = time.monotonic() + limit
        while True:
            window = self.tray_icon_window(limit=max(1, deadline - time.monotonic()))
            if DEBUG:
                print("click", window, self._xdotool("getwindowgeometry", window).stdout,
                      flush=True)
            self._xdotool("mousemove", "--window", window, "8", "8", "click", "1")
            try:
                menu = wait_for(lambda: self._shown_menu(), 3, "the status menu")
                return StatusMenu(self, menu)
            except DriverError:
                if DEBUG:
                    apps = [(name(app), app.get_process_id())
                            for app in children(pyatspi.Registry.getDesktop(0)) if app]
                    print("no menu; applications:", apps, "program", self.pid, flush=True)
                    subprocess.run(["import", "-window", "root", "-display", self.env["DISPLAY"],
                                    "/tmp/vessaro-driver-debug.png"], env=self.env)
                if time.monotonic() >= deadline:
                    raise
                # Close whatever half-open state there is before the next try.
                self._xdotool("key", "Escape", check=False)
                pump(0.6)

    def context_menu_at(self, x, y, limit=30):
        """Right-clicks at (x, y) and returns the popup menu that shows: a tray host's menu of
        the item under the pointer."""
        self._popups.clear()
        self._xdotool("mousemove", str(x), str(y), "click", "3")
        return StatusMenu(self, wait_for(self._shown_menu, limit, "the context menu"))

    def _shown_menu(self):
        for menu in reversed(self._popups):
            if is_showing(menu) and menu.childCount > 0:
                return menu
        return None

    def click(self, accessible):
        x, y = center(accessible)
        self._xdotool("mousemove", str(x), str(y), "click", "1")

    def key(self, *keys):
        self._xdotool("key", *keys)

    # Dialogs of the program.

    def application(self, limit=30, pid=None):
        """The accessible application of the program, or of another process (a tray host)."""
        wanted = self.pid if pid is None else pid

        def find():
            desktop = pyatspi.Registry.getDesktop(0)
            for app in children(desktop):
                try:
                    if app is not None and app.get_process_id() == wanted:
                        return app
                except Exception:
                    continue
            return None

        return wait_for(find, limit, f"the accessible application of process {wanted}")

    def on_screen(self, pid, wanted_role, names, limit=30):
        """Waits until every name in `names` is on screen as an element of that role in the
        application of process `pid`; returns them in the order of `names`. For what a tray
        host draws itself: its icons and menus."""

        def find():
            found = {}
            for item in descendants(self.application(limit, pid), depth=40):
                if role(item) == wanted_role and name(item) in names and name(item) not in found:
                    try:
                        center(item)
                    except Exception:
                        continue
                    found[name(item)] = item
            return [found[n] for n in names] if len(found) == len(set(names)) else None

        return wait_for(find, limit, f"{wanted_role} {names} on screen in process {pid}")

    def showing(self, wanted_role, limit=30, what=None):
        """Waits for a showing window of this role (alert, dialog) and returns it."""

        def find():
            for child in children(self.application()):
                if role(child) == wanted_role and is_showing(child):
                    return child
            return None

        return wait_for(find, limit, what or f"a showing {wanted_role}")

    def gone(self, accessible, limit=30, what="the window to close"):
        wait_for(lambda: not is_showing(accessible), limit, what)

    def alert(self, limit=60):
        return Alert(self, self.showing("alert", limit, "an alert"))

    def no_alert(self):
        return all(role(child) != "alert" or not is_showing(child)
                   for child in children(self.application()))


class StatusMenu:
    def __init__(self, driver, menu):
        self.driver = driver
        self.menu = menu

    def entries(self):
        """(title, role, enabled) for every entry, separators included, in order."""
        result = []
        for item in children(self.menu):
            result.append((name(item), role(item), is_sensitive(item)))
        return result

    def titles(self):
        return [title for title, kind, _ in self.entries() if kind != "separator"]

    def is_checked(self, title):
        """Whether the entry shows its check mark."""
        for item in children(self.menu):
            if name(item) == title:
                return item.getState().contains(pyatspi.STATE_CHECKED)
        raise DriverError(f"the status menu has no entry {title!r}: {self.titles()}")

    def choose(self, title):
        for item in children(self.menu):
            if name(item) == title and role(item) != "separator":
                self.driver.click(item)
                wait_for(lambda: not is_showing(self.menu), 15, "the status menu to close")
                return
        raise DriverError(f"the status menu has no entry {title!r}: {self.titles()}")

    def close(self):
        self.driver.key("Escape")
        wait_for(lambda: not is_showing(self.menu), 15, "the status menu to close")


class Alert:
    def __init__(self, driver, alert):
        self.driver = driver
        self.alert = alert

    def texts(self):
        """The message and informative texts: the names of the alert's labels."""
        return [name(item) for item in descendants(self.alert)
                if role(item) == "label" and name(item)]

    def buttons(self):
        return [item for item in descendants(self.alert) if role(item) == "push button"]

    def button_names(self):
        return [name(item) for item in self.buttons()]

    def press(self, title):
        for button in self.buttons():
            if name(button) == title:
                action = button.queryAction()
                for index in range(action.nActions):
                    if action.getName(index) == "Press":
                        action.doAction(index)
                        break
                else:
                    self.driver.click(button)
                self.driver.gone(self.alert, 30, f"the alert to close after {title!r}")
                return
        raise DriverError(f"the alert has no button {title!r}: {self.button_names()}")


def choose_folder(driver, folder, accept, limit=60):
    """Answers the program's folder dialog with `folder`, pressing the button named `accept`."""
    dialog = driver.showing("dialog", limit, "the folder dialog")
    fields = [item for item in descendants(dialog) if role(item) == "text"]
    named = [item for item in fields if name(item).rstrip(":") == "Directory"]
    field = (named or fields or [None])[0]
    if field is None:
        raise DriverError("the folder dialog has no field for the folder")
    field.queryEditableText().setTextContents(folder)
    wait_for(lambda: field.queryText().getText(0, -1) == folder, 10, "the folder to be typed")
    buttons = [item for item in descendants(dialog)
               if role(item) == "push button" and name(item) == accept]
    if not buttons:
        names = [name(item) for item in descendants(dialog) if role(item) == "push button"]
        raise DriverError(f"the folder dialog has no button {accept!r}: {names}")
    wait_for(lambda: is_sensitive(buttons[0]), 10, f"the {accept!r} button to be enabled")
    buttons[0].queryAction().doAction(0)
    driver.gone(dialog, 30, "the folder dialog to close")
