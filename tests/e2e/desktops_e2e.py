#!/usr/bin/python3
"""End to end: the staged vessaro program on the two big Linux desktops, each private and
headless, used through the desktop's own tray as a person would.

Cases (one per run, so that each has its own buses):
  gnome    GNOME Shell on Wayland; its tray host, the AppIndicator extension, is switched on
           two seconds after the program started (the shell must run first on Wayland). The
           item shows up, its tooltip tells the state, the shell draws its icon in the top bar,
           a right click there opens the shell's own menu with the status menu's entries, and
           "Quit Vessaro" chosen in it ends the program with status 0. The pointer goes through
           the compositor's remote-desktop interface; the shell's elements are read through the
           accessibility tree.
  plasma   KDE Plasma on an X display, started two seconds after the program: the same checks
           on Plasma's panel, its system tray and its own context menu (driven with xdotool).
  gnome-no-tray
           GNOME Shell without the extension, as GNOME ships: there is no tray host at all. The
           program's window "Vessaro" shows once the tray's grace time has passed, with the
           state line and every command of the status menu; "Start at Login" (a check box) and
           "Open Show Control" act, the window closes with Escape, a second launch brings it
           back, and "Quit Vessaro" in it ends the program with status 0. The window is read
           and pressed through the accessibility tree.

Usage: desktops_e2e.py <case> <path of stage/bin/vessaro>
Exit status: 0 passed, 1 failed, 77 skipped (the desktop is not installed here; with CI=true
that fails instead).
"""

import importlib.util
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
sys.path.insert(0, HERE)

import status_menu_e2e as base  # noqa: E402
from skipping import run_case  # noqa: E402
from status_menu_e2e import check  # noqa: E402
from tray_hosts_e2e import (LATE_HOST_DELAY, LIMIT, base_wait, box_contrast, check_item,  # noqa: E402
                            expected_menu, program_on)

# A host that has registered must list the item within this; the time taken is printed.
HOST_LIMIT = 5.0
# An icon drawn on the panel differs from the panel by at least this many grey levels; an empty
# spot of the panel by none.
ICON_CONTRAST = 60


def menu_texts(state):
    """The entries of the status menu as a tray host lists them, separators left out."""
    return [text for text, _ in expected_menu(state) if text]


def wait_for_icon_picture(desktop, box, what):
    """Waits until a screenshot shows an icon in `box` (x, y, width, height); returns the
    contrast. Hosts paint a moment after they list the item."""
    began = time.monotonic()

    def drawn():
        contrast = box_contrast(desktop, box)[0]
        return contrast if contrast >= ICON_CONTRAST else None

    contrast = base_wait(drawn, LIMIT, f"the icon drawn in {what}")
    print(f"ok: a screenshot shows the icon in {what} at {box} (contrast {contrast}, "
          f"drawn {time.monotonic() - began:.1f} s after its place was known)")
    return contrast


def process_of(desktop, name):
    for process in desktop.processes:
        if os.path.basename(process.args[0]) == name:
            return process
    raise AssertionError(f"the desktop runs no {name}")


def case_gnome(binary):
    from gnome_desktop import GnomeDesktop

    desktop = GnomeDesktop(extension=False)
    with program_on(desktop, binary) as (program, driver):
        import gnome_session
        import sni_driver
        import tray_driver

        address = desktop.env["DBUS_SESSION_BUS_ADDRESS"]
        sni = sni_driver.SniDriver(address)
        # Before the icon is looked for: the session's indicator takes room in the top bar.
        pointer = gnome_session.RemoteInput(address)
        try:
            pid = program.start(desktop.env, driver)
            time.sleep(LATE_HOST_DELAY)
            check(not desktop.sni_host_registered(), "no tray host while the extension is off")
            began = time.monotonic()
            desktop.enable_extension()
            desktop.wait_for_tray_host()
            print(f"ok: the extension hosts items {time.monotonic() - began:.1f} s after it "
                  "was switched on")
            began = time.monotonic()
            item = sni.item_of(pid, HOST_LIMIT)
            print(f"ok: the program's item is listed {time.monotonic() - began:.2f} s after the "
                  "host appeared")
            check_item(item, "Running", bright=True)
            check(item.tooltip() == "Vessaro · Running", "the item's tooltip tells the state")

            shell = desktop.shell.pid
            (button,) = driver.on_screen(shell, "menu", ["Vessaro"], LIMIT)
            wait_for_icon_picture(desktop, tray_driver.box(button), "GNOME Shell's top bar")

            pointer.click(*tray_driver.center(button), gnome_session.BUTTON_RIGHT)
            entries = driver.on_screen(shell, "label", menu_texts("Running"), LIMIT)
            rows = [tray_driver.box(entry)[1] for entry in entries]
            check(rows == sorted(rows), "the shell's menu lists every entry of the status menu, "
                  "in order, after a right click on the icon")
            quit_entry = entries[-1]
            pointer.click(*tray_driver.center(quit_entry))
            program.wait_quit()
        finally:
            pointer.close()


def case_plasma(binary):
    from virtual_desktop import VirtualDesktop

    desktop = VirtualDesktop(tray=None)
    with program_on(desktop, binary) as (program, driver):
        import sni_driver
        import tray_driver

        sni = sni_driver.SniDriver(desktop.env["DBUS_SESSION_BUS_ADDRESS"])
        pid = program.start(desktop.env, driver)
        time.sleep(LATE_HOST_DELAY)
        check(not desktop.sni_host_registered(), "no tray host before Plasma starts")
        began = time.monotonic()
        desktop.start_tray("plasmashell")
        print(f"ok: Plasma's tray hosts items {time.monotonic() - began:.1f} s after the start")
        began = time.monotonic()
        item = sni.item_of(pid, HOST_LIMIT)
        print(f"ok: the program's item is listed {time.monotonic() - began:.2f} s after the "
              "host appeared")
        check_item(item, "Running", bright=True)
        check(item.tooltip() == "Vessaro · Running", "the item's tooltip tells the state")

        shell = process_of(desktop, "plasmashell").pid
        (button,) = driver.on_screen(shell, "push button", ["Vessaro"], LIMIT)
        wait_for_icon_picture(desktop, tray_driver.box(button), "Plasma's panel")

        # The menu is Plasma's own, made from the item's menu: a popup of plasmashell.
        menu = driver.context_menu_at(*tray_driver.center(button), limit=LIMIT)
        check(menu.titles() == menu_texts("Running"),
              f"Plasma's menu lists every entry of the status menu in order ({menu.titles()})")
        menu.choose("Quit Vessaro")
        program.wait_quit()


def missing(*tools):
    found = [tool for tool in ("dbus-send", "convert", *tools) if shutil.which(tool) is None]
    if importlib.util.find_spec("pyatspi") is None:
        found.append("pyatspi (python3-pyatspi)")
    return found


# The time the program gives a tray host to appear before it shows its window instead.
TRAY_GRACE = 10.0
# The window shows about a second after the grace time; the bound leaves room for a loaded
# machine (the compositor maps the window, the accessibility bus reports it). The time taken is
# printed.
WINDOW_ROOM = 5.0


def shown_window(driver, limit):
    """The program's showing window "Vessaro"."""
    import tray_driver

    def find():
        for child in tray_driver.children(driver.application()):
            if tray_driver.name(child) == "Vessaro" and tray_driver.is_showing(child):
                return child
        return None

    return tray_driver.wait_for(find, limit, 'the window "Vessaro"')


def controls(window):
    """(name, role, checked) of the window's labels, buttons and check boxes, in order."""
    import pyatspi
    import tray_driver

    return [(tray_driver.name(item), tray_driver.role(item),
             item.getState().contains(pyatspi.STATE_CHECKED))
            for item in tray_driver.descendants(window)
            if tray_driver.role(item) in ("label", "push button", "check box")]


def press(window, title):
    import tray_driver

    for item in tray_driver.descendants(window):
        if tray_driver.name(item) == title and tray_driver.role(item) in ("push button",
                                                                          "check box"):
            action = item.queryAction()
            names = [action.getName(i) for i in range(action.nActions)]
            chosen = [names.index(n) for n in ("Toggle", "Press") if n in names]
            action.doAction(chosen[0] if chosen else 0)
            return
    raise AssertionError(f'the window has no button {title!r}: {controls(window)}')


def case_gnome_no_tray(binary):
    from gnome_desktop import GnomeDesktop

    desktop = GnomeDesktop(extension=False)
    with program_on(desktop, binary) as (program, driver):
        import gnome_session
        import tray_driver

        pointer = gnome_session.RemoteInput(desktop.env["DBUS_SESSION_BUS_ADDRESS"])
        try:
            # Out of the overview the shell starts in, so that a new window takes the keyboard.
            pointer.key(gnome_session.KEY_ESCAPE)
            started = time.monotonic()
            program.start(desktop.env, driver)
            # The program registers for accessibility as it starts, just before its launch.
            driver.application(LIMIT)
            registered = time.monotonic()
            window = shown_window(driver, TRAY_GRACE + WINDOW_ROOM)
            took = time.monotonic() - started
            check(took >= TRAY_GRACE,
                  f'the window "Vessaro" shows {took:.1f} s after the start '
                  f"({time.monotonic() - registered:.1f} s after the program registered for "
                  "accessibility): not before the grace time for a tray host has passed")
            check(not desktop.sni_host_registered(), "no tray host is there")

            expected = [(text, "label" if not enabled else
                         "check box" if text == "Start at Login" else "push button")
                        for text, enabled in expected_menu("Running") if text]
            base_wait(lambda: [(n, r) for n, r, _ in controls(window)] == expected, LIMIT,
                      f"the window to hold the status menu's entries ({controls(window)})")
            print("ok: the window holds the state line and every command of the status menu, "
                  "in order, with the same texts; Start at Login is a check box")

            autostart = os.path.join(program.root, "config", "autostart", "vessaro.desktop")
            press(window, "Start at Login")
            base_wait(lambda: os.path.exists(autostart), LIMIT, "the autostart entry")
            base_wait(lambda: dict((n, c) for n, _, c in controls(window))["Start at Login"],
                      LIMIT, "the check box to show its mark")
            press(window, "Start at Login")
            base_wait(lambda: not os.path.exists(autostart), LIMIT,
                      "the autostart entry to be removed")
            print('ok: "Start at Login" writes and removes the autostart entry')

            press(window, "Open Show Control")
            base_wait(lambda: "show-control" in base.read(program.opened), LIMIT,
                      "the show-control page to reach the browser")
            print('ok: "Open Show Control" hands the show-control page to the browser')

            # The shell may have gone back to its overview, which takes the first Escape itself:
            # the key is pressed again, a few times at most, until the window has the keyboard.
            for _ in range(4):
                pointer.key(gnome_session.KEY_ESCAPE)
                try:
                    base_wait(lambda: not tray_driver.is_showing(window), 3, "the window to close")
                    break
                except base.Failure:
                    pass
            base_wait(lambda: not tray_driver.is_showing(window), LIMIT, "the window to close")
            check(program.process.poll() is None, "closing the window leaves Vessaro running")

            second = subprocess.run([program.binary], env=program.env, cwd=program.home,
                                    stdin=subprocess.DEVNULL, capture_output=True,
                                    timeout=LIMIT)
            check(second.returncode == 0, f"a second launch ends at once ({second.returncode})")
            window = shown_window(driver, LIMIT)
            print("ok: a second launch brings the window back")

            press(window, "Quit Vessaro")
            program.wait_quit()
        finally:
            pointer.close()


CASES = {
    "gnome": (case_gnome,
              lambda: missing() + __import__("gnome_desktop").GnomeDesktop.missing_tools()),
    "plasma": (case_plasma,
               lambda: missing("Xvfb", "xdpyinfo", "kded5", "plasmashell", "xdotool", "import")),
    "gnome-no-tray": (case_gnome_no_tray,
                      lambda: missing() + __import__("gnome_desktop").GnomeDesktop.missing_tools(
                          extension=False)),
}


def main(arguments):
    return run_case("desktops_e2e.py", CASES, arguments,
                    lambda needed: needed(),
                    "this desktop is not installed")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
