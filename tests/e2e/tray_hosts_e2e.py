#!/usr/bin/python3
"""End to end: the staged vessaro program on the kinds of tray Linux desktops have, each on a
private headless desktop, used as a person would.

Cases (one per run, so that each has its own buses):
  sni-x11          X11 with a panel that hosts StatusNotifierItems and XEmbed icons both
                   (xfce4-panel), started two seconds after the program: the item goes to the
                   richer protocol; it and its menu are read and driven over D-Bus, an alert is
                   read and answered, the icon's dimming is seen in the item's pixels, and the
                   program quits from the menu.
  sni-wayland      Wayland (headless sway) whose bar (waybar) starts two seconds after the
                   program, then is killed and started again: the item shows up and comes back
                   with its state each time; the launch alert read and answered.
  xembed-panels    X11 with an XEmbed tray that starts two seconds after the program on a dark
                   panel, then is killed and started again on a light one: the icon shows up each
                   time, its menu opens, and in screenshots it stands out from the panel, dimmed
                   or not.

Usage: tray_hosts_e2e.py <case> <path of stage/bin/vessaro>
Exit status: 0 passed, 1 failed, 77 skipped (the case's desktop tools are not on this machine;
with CI=true that fails instead).
"""

import contextlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
sys.path.insert(0, HERE)

import status_menu_e2e as base  # noqa: E402
from polling import wait_until  # noqa: E402
from skipping import run_case  # noqa: E402
from status_menu_e2e import Failure, check, is_alive, processes_with_data_dir, read  # noqa: E402

LIMIT = 60  # generous: the machine may be loaded by parallel builds
LATE_HOST_DELAY = 2.0
# A host that appears must show the item within this; the program looks every quarter second.
# The bound leaves room for a loaded machine; the time taken is printed.
HOST_LIMIT = 5.0
PERMISSION_ENTRY = "Check Key Press Permission…"


def expected_menu(state):
    """(label, enabled) of the status menu while the state line reads `state`."""
    entries = [(title, enabled) for title, kind, enabled in base.STATUS_MENU]
    entries[0] = (f"Vessaro · {state}", False)
    return entries


class Program:
    """The staged program with the reference show services, its own home and data folders, and
    a stand-in browser that records what it is asked to open."""

    def __init__(self, binary):
        self.binary = os.path.abspath(binary)
        self.root = tempfile.mkdtemp(prefix="vessaro-tray-e2e-")
        self.home = os.path.join(self.root, "home")
        self.data_home = os.path.join(self.root, "data")
        self.data_dir = os.path.join(self.data_home, "Vessaro")
        self.app_log = os.path.join(self.data_dir, "app.log")
        self.opened = os.path.join(self.root, "opened")
        self.process = None
        for folder in (self.home, os.path.join(self.root, "config"),
                       os.path.join(self.root, "cache")):
            os.makedirs(folder)
        os.makedirs(self.data_dir, mode=0o700)
        self.browser = os.path.join(self.root, "browser")
        with open(self.browser, "w") as file:
            file.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{self.opened}'\n")
        os.chmod(self.browser, 0o755)

    def start(self, desktop_env, driver):
        """Starts the program on the desktop; the driver follows its process."""
        env = dict(desktop_env)
        for name in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                     "GNOME_DESKTOP_SESSION_ID", "XDG_DATA_DIRS", "AGENT_MODE"):
            env.pop(name, None)
        env.update(HOME=self.home, XDG_DATA_HOME=self.data_home,
                   XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                   XDG_CACHE_HOME=os.path.join(self.root, "cache"), BROWSER=self.browser,
                   # No desktop entries: the opener falls back to BROWSER.
                   XDG_DATA_DIRS=os.path.join(self.root, "no-applications"))
        self.out = open(os.path.join(self.root, "program.out"), "wb")
        self.err = open(os.path.join(self.root, "program.err"), "wb")
        self.env = env
        self.process = subprocess.Popen([self.binary], env=env, cwd=self.home,
                                        stdin=subprocess.DEVNULL, stdout=self.out, stderr=self.err)
        driver.pid = self.process.pid
        return self.process.pid

    def serving_pid(self):
        import json

        with open(os.path.join(self.data_dir, "launcher.lock"), encoding="utf-8") as file:
            return json.load(file)["pid"]

    def kill_services(self, driver):
        """Ends the show services as a crash would: the state goes to Stopped, after the alert
        that says so, which is answered."""
        pid = self.serving_pid()
        os.kill(pid, signal.SIGKILL)
        base_wait(lambda: not is_alive(pid), LIMIT, "the show services to end")
        alert = driver.alert(LIMIT)
        check("Vessaro stopped" in alert.texts(), "the alert says the show services stopped")
        alert.press("OK")

    def wait_quit(self):
        try:
            status = self.process.wait(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            raise Failure("vessaro did not end after Quit Vessaro")
        check(status == 0, f"vessaro ended with status 0 after Quit Vessaro (status {status})")

    def end(self):
        base.end_program(self.process, self.data_dir)
        for stream in ("out", "err"):
            if hasattr(self, stream):
                getattr(self, stream).close()

    def diagnose(self):
        print("--- app.log (end) ---\n" + read(self.app_log)[-2000:])
        print("--- program errors (end) ---\n" + read(os.path.join(self.root, "program.err"))[-3000:])

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def base_wait(condition, limit, what):
    return wait_until(condition, limit, what, Failure)


def use_buses(env):
    """The accessibility library finds its bus through these when it is first loaded."""
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
        if name in env:
            os.environ[name] = env[name]
        else:
            os.environ.pop(name, None)


# --- StatusNotifierItem cases -------------------------------------------------------------


def wait_state(item, state):
    base_wait(lambda: item.labels()[:1] == [(f"Vessaro · {state}", False)], LIMIT,
              f"the item's menu to read 'Vessaro · {state}' (it reads {item.labels()[:1]})")


def check_item(item, state, bright):
    """The item as a host shows it in `state`: its menu, enabled states, texts and icon."""
    wait_state(item, state)
    check(item.labels() == expected_menu(state),
          f"the menu over D-Bus lists every entry with its enabled state ({state})")
    check(item.title() == "Vessaro", "the item's title names the program")
    check(item.status() == "Active", "the item is active")
    base_wait(lambda: item.tooltip() == f"Vessaro · {state}", LIMIT,
              f"the tooltip to tell the state (it reads {item.tooltip()!r})")
    opacity = base_wait(lambda: item.icon_opacity(), LIMIT, "the item's icon")
    if bright is None:
        return opacity
    if bright:
        check(opacity > 200, f"the icon is drawn full strength while {state} ({opacity:.0f})")
    else:
        check(opacity < 150, f"the icon is dimmed while {state} ({opacity:.0f})")
    return opacity


def quit_from_item(program, item):
    item.click("Quit Vessaro")
    program.wait_quit()
    base_wait(lambda: processes_with_data_dir(program.data_dir) == [], LIMIT,
              "every show-services process to end")


@contextlib.contextmanager
def program_on(desktop, binary):
    """Starts the desktop and gives a program (not started yet) and the accessibility driver.
    A failure prints the program's log and errors; everything ends in either case."""
    program = Program(binary)
    driver = None
    try:
        desktop.start()
        use_buses(desktop.env)
        import tray_driver

        driver = tray_driver.TrayDriver(desktop.env)
        yield program, driver
    except Exception:
        traceback.print_exc()
        program.diagnose()
        raise
    finally:
        if driver is not None:
            driver.close()
        program.end()
        desktop.stop()
        program.remove()


def case_sni_x11(binary):
    from virtual_desktop import VirtualDesktop

    desktop = VirtualDesktop(tray=None)
    with program_on(desktop, binary) as (program, driver):
        import sni_driver

        sni = sni_driver.SniDriver(desktop.env["DBUS_SESSION_BUS_ADDRESS"])
        pid = program.start(desktop.env, driver)
        time.sleep(LATE_HOST_DELAY)
        began = time.monotonic()
        desktop.start_tray("xfce4-panel")
        item = sni.item_of(pid, HOST_LIMIT)
        print(f"ok: the panel started late has the item as a StatusNotifierItem "
              f"{time.monotonic() - began:.2f} s after it started")
        check_item(item, "Running", bright=True)

        program.kill_services(driver)
        check_item(item, "Stopped", bright=False)
        item.click("Start Show Services")
        check_item(item, "Running", bright=True)

        # X11 lets any program send key presses: the check confirms, in Linux words.
        item.click(PERMISSION_ENTRY)
        alert = driver.alert(LIMIT)
        texts = alert.texts()
        check("Permissions look good" in texts, f"the permissions alert shows ({texts})")
        check(not any(word in " ".join(texts) for word in ("macOS", "Mac ", "System Settings")),
              "the alert speaks of this desktop")
        alert.press("OK")
        quit_from_item(program, item)


def case_sni_wayland(binary):
    from wayland_desktop import WaylandDesktop

    desktop = WaylandDesktop(bar=False)
    with program_on(desktop, binary) as (program, driver):
        import sni_driver

        # Allowed in an earlier session: without /dev/uinput access the launch asks again.
        not_allowed = not os.access("/dev/uinput", os.W_OK)
        if not_allowed:
            with open(os.path.join(program.data_dir, "accessibility-granted"), "w"):
                pass
        sni = sni_driver.SniDriver(desktop.env["DBUS_SESSION_BUS_ADDRESS"])
        pid = program.start(desktop.env, driver)
        if not_allowed:
            alert = driver.alert(LIMIT)
            texts = alert.texts()
            check("Allow key presses again" in texts, f"the launch alert asks again ({texts})")
            alert.press("Later")

        time.sleep(LATE_HOST_DELAY)
        check(sni.registered_items() == [], "no tray host yet, no item")
        began = time.monotonic()
        desktop.start_bar()
        item = sni.item_of(pid, HOST_LIMIT)
        print(f"ok: the bar started late shows the item {time.monotonic() - began:.2f} s "
              "after it started")
        check_item(item, "Running", bright=True)
        program.kill_services(driver)
        check_item(item, "Stopped", bright=False)

        desktop.stop_bar()
        began = time.monotonic()
        desktop.start_bar()
        item = sni.item_of(pid, HOST_LIMIT)
        print(f"ok: the restarted bar shows the item again after {time.monotonic() - began:.2f} s")
        check_item(item, "Stopped", bright=False)
        item.click("Start Show Services")
        check_item(item, "Running", bright=True)
        quit_from_item(program, item)


# --- XEmbed case with panels of two colours ---------------------------------------------------

DARK_PANEL = 0x202024
LIGHT_PANEL = 0xEEEEEC


def icon_contrast(desktop, window):
    """How far the icon's pixels stand out from the panel, in grey levels (0-255): the largest
    difference from the panel colour, which the icon window's corner shows."""
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=desktop.env,
                              capture_output=True, text=True, check=True).stdout
    values = dict(line.split("=", 1) for line in geometry.splitlines() if "=" in line)
    return box_contrast(desktop, tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT")))


def box_contrast(desktop, box):
    """How far the pixels in a box of a screenshot stand out from its top left corner, in grey
    levels (0-255), and the corner's grey."""
    x, y, width, height = box
    shot = os.path.join(desktop.folder, "shot.png")
    desktop.screenshot(shot)
    raw = subprocess.run(["convert", shot, "-crop", f"{width}x{height}+{x}+{y}", "+repage",
                          "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    greys = [(raw[i] * 299 + raw[i + 1] * 587 + raw[i + 2] * 114) // 1000
             for i in range(0, len(raw) - 2, 3)]
    panel = greys[0]
    return max(abs(grey - panel) for grey in greys), panel


def case_xembed_panels(binary):
    from virtual_desktop import VirtualDesktop

    desktop = VirtualDesktop(tray=None)
    with program_on(desktop, binary) as (program, driver):
        program.start(desktop.env, driver)
        time.sleep(LATE_HOST_DELAY)

        def state_line():
            menu = driver.open_status_menu(LIMIT)
            entries = menu.entries()
            menu.close()
            return entries[0][0]

        def wait_state(word):
            base_wait(lambda: state_line() == f"Vessaro · {word}", LIMIT,
                      f"the status menu to read 'Vessaro · {word}'")

        measured = {}
        for panel, name in ((DARK_PANEL, "dark"), (LIGHT_PANEL, "light")):
            if name == "light":
                desktop.stop_tray()
            began = time.monotonic()
            desktop.start_tray("trayer", panel)
            window = driver.tray_icon_window(HOST_LIMIT)
            print(f"ok: the icon is in the {name} panel {time.monotonic() - began:.2f} s "
                  "after the tray started")
            wait_state("Running" if name == "dark" else "Stopped")
            # Let the tray paint after the menu closed.
            time.sleep(0.5)
            first, background = icon_contrast(desktop, window)
            if name == "dark":
                program.kill_services(driver)
                wait_state("Stopped")
                time.sleep(0.5)
                bright, dim = first, icon_contrast(desktop, window)[0]
            else:
                dim = first
                driver.open_status_menu(LIMIT).choose("Start Show Services")
                wait_state("Running")
                time.sleep(0.5)
                bright = icon_contrast(desktop, window)[0]
            measured[name] = (bright, dim)
            print(f"{name} panel (grey {background}): icon contrast {bright}, dimmed {dim}")
            check(bright >= 120, f"the icon stands out on the {name} panel ({bright})")
            check(40 <= dim < bright, f"dimmed, it still shows on the {name} panel, fainter ({dim})")

        driver.open_status_menu(LIMIT).choose("Quit Vessaro")
        program.wait_quit()


CASES = {
    "sni-x11": (case_sni_x11, ["Xvfb", "xfce4-panel", "xdotool", "dbus-send"]),
    "sni-wayland": (case_sni_wayland, ["sway", "swaymsg", "waybar", "setpriv", "grim"]),
    "xembed-panels": (case_xembed_panels, ["Xvfb", "trayer", "xdotool", "convert", "import"]),
}


def main(arguments):
    return run_case("tray_hosts_e2e.py", CASES, arguments,
                    lambda needed: [tool for tool in needed if shutil.which(tool) is None] + base.missing_tools(),
                    "this desktop's tools are missing")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
