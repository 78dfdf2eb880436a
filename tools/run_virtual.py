#!/usr/bin/python3
"""Runs the vessaro program on a private virtual desktop, for machines without a display, or on
the desktop this terminal belongs to (--here).

It starts the desktop (X display, tray host, session and accessibility buses), starts the program
on it, prints where the show-control page is served, where the log is and how to set the session
from a terminal, opens the status menu once and saves a screenshot of it, then runs until Ctrl-C.
Ctrl-C asks the program to quit the ordinary way (`vessaro --quit`); while a session is live the
program refuses, which is said here, and it keeps running. The script ends as soon as the program
has ended, and ends the desktop's processes too. The exit status is the program's.

Usage: run_virtual.py [--here] [--screenshot PATH] [--private-data] [--then-quit] PROGRAM

  --here             run on the current desktop: no virtual desktop and no screenshot
  --screenshot PATH  where to save the picture of the open status menu (cropped to the tray and
                     the menu); default: a file in the temporary folder
  --private-data     use a fresh temporary home and data folder instead of the user's own
  --then-quit        quit right after the screenshot instead of waiting for Ctrl-C
  --panel RRGGBB     the tray panel's colour, for example 202024 for a dark panel
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from virtual_desktop import DesktopError, VirtualDesktop  # noqa: E402

SERVED = re.compile(r"Vessaro is (?:already )?running at (\S+)")
STILL_LIVE = "Vessaro is still live"
# Exit statuses of `vessaro --quit`.
QUIT_ACCEPTED, QUIT_REFUSED, NOT_RUNNING = 0, 1, 3


def data_dir(env):
    data_home = env.get("XDG_DATA_HOME") or os.path.join(env["HOME"], ".local", "share")
    return os.path.join(data_home, "Vessaro")


def size_of(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def read_from(path, offset):
    try:
        with open(path, "rb") as file:
            file.seek(offset)
            return file.read().decode("utf-8", errors="replace")
    except OSError:
        return ""


def crop_to_menu(shot, output, driver, menu, env):
    """Keeps the part of the screenshot that holds the tray and the open menu."""
    import pyatspi

    window = driver.tray_icon_window()
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=env,
                              capture_output=True, text=True, check=True).stdout
    values = dict(line.split("=", 1) for line in geometry.splitlines() if "=" in line)
    icon = (int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"]))
    box = menu.menu.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    margin = 24
    left = max(0, min(icon[0], box.x) - margin)
    top = 0
    right = max(icon[0] + icon[2], box.x + box.width) + margin
    bottom = max(icon[1] + icon[3], box.y + box.height) + margin
    subprocess.run(["convert", shot, "-crop", f"{right - left}x{bottom - top}+{left}+{top}",
                    "+repage", output], check=True)


def session_command(program, env):
    """How to set the session Live or Standby from a terminal, as one line to copy."""
    share = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(program))),
                         "share", "vessaro")
    node = os.path.join(share, "node", "bin", "node")
    script = os.path.join(share, "app", "scripts", "launch.mjs")
    return f"HALVEXO_DATA_DIR='{data_dir(env)}' {node} {script} session live   (or standby)"


class QuitRequest:
    """`vessaro --quit` run in the background, so the script stays responsive meanwhile."""

    def __init__(self, program, env):
        self.status = None
        self.errors = ""
        self._thread = threading.Thread(target=self._run, args=(program, env), daemon=True)
        self._thread.start()

    def _run(self, program, env):
        done = subprocess.run([program, "--quit"], env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True)
        self.errors = done.stderr.strip()
        self.status = done.returncode

    @property
    def done(self):
        return self.status is not None


def main(arguments):
    parser = argparse.ArgumentParser(description="Run vessaro on a private virtual desktop.")
    parser.add_argument("program")
    parser.add_argument("--here", action="store_true")
    parser.add_argument("--screenshot")
    parser.add_argument("--private-data", action="store_true")
    parser.add_argument("--then-quit", action="store_true")
    parser.add_argument("--panel", type=lambda text: int(text, 16),
                        help="the tray panel's colour as RRGGBB (default: the tray's own look)")
    options = parser.parse_args(arguments)

    interrupted = []
    signal.signal(signal.SIGINT, lambda *_: interrupted.append(True))
    signal.signal(signal.SIGTERM, lambda *_: interrupted.append(True))

    private = tempfile.mkdtemp(prefix="vessaro-run-") if options.private_data else None
    desktop = None if options.here else VirtualDesktop(panel=options.panel)
    driver = None
    process = None
    env = {}
    try:
        if desktop is not None:
            try:
                desktop.start()
            except DesktopError as error:
                print(f"The virtual desktop could not start: {error}", file=sys.stderr, flush=True)
                return 1
            env = dict(desktop.env)
        else:
            env = dict(os.environ)
        if private:
            env.update(HOME=private, XDG_DATA_HOME=os.path.join(private, "data"),
                       XDG_CONFIG_HOME=os.path.join(private, "config"),
                       XDG_CACHE_HOME=os.path.join(private, "cache"))
        log = os.path.join(data_dir(env), "app.log")
        log_start = size_of(log)
        if desktop is not None:
            for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
                os.environ[name] = env[name]
            print(f"Virtual desktop on display {env['DISPLAY']}.", flush=True)
            import tray_driver

            driver = tray_driver.TrayDriver(env)
        print(f"The log is {log}", flush=True)
        # A session of its own: Ctrl-C in this terminal reaches only this script, which passes
        # it on as a quit request, so neither the program nor the show services see it directly.
        process = subprocess.Popen([options.program], env=env, stdin=subprocess.DEVNULL,
                                   start_new_session=True)
        if driver is not None:
            driver.pid = process.pid

        found = wait_until_served(process, log, log_start, interrupted)
        if found:
            print(f"Show control: {found}", flush=True)
            print("The page's address carries no key, so it shows the session but cannot change "
                  "it. Open it with \"Open Show Control\" in Vessaro's menu, or set the session "
                  "from a terminal:", flush=True)
            print(f"  {session_command(options.program, env)}", flush=True)
        if driver is not None and process.poll() is None and not interrupted:
            take_screenshot(options, desktop, driver, env)
            if options.then_quit:
                interrupted.append(True)
        if process.poll() is None and not interrupted:
            print("Running. Press Ctrl-C to quit Vessaro.", flush=True)
        run_until_ended(options.program, process, env, driver, interrupted)
        status = process.returncode
        print(f"Vessaro ended with status {status}.", flush=True)
        return status
    finally:
        if driver is not None:
            driver.close()
        if process is not None and process.poll() is None:
            # The ordinary quit first, so the program can stop its show services itself.
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if private and env:
            # Show services of a program that did not end cleanly would outlive it; with a
            # private data folder nobody else can need them.
            for pid in show_services_of(data_dir(env)):
                try:
                    os.kill(pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        if desktop is not None:
            desktop.stop()
        if private:
            shutil.rmtree(private, ignore_errors=True)


def pause(driver, seconds):
    if driver is not None:
        import tray_driver

        tray_driver.pump(seconds)
    else:
        time.sleep(seconds)


def wait_until_served(process, log, log_start, interrupted, limit=120):
    """The show-control address once the show services print it; None if the program ended,
    Ctrl-C came or the limit passed first."""
    deadline = time.monotonic() + limit
    while process.poll() is None and not interrupted and time.monotonic() < deadline:
        found = SERVED.search(read_from(log, log_start))
        if found:
            return found.group(1)
        time.sleep(0.1)
    found = SERVED.search(read_from(log, log_start))
    return found.group(1) if found else None


def take_screenshot(options, desktop, driver, env):
    menu = driver.open_status_menu()
    shot = options.screenshot or os.path.join(tempfile.gettempdir(), "vessaro-status-menu.png")
    whole = shot + ".whole.png"
    desktop.screenshot(whole)
    crop_to_menu(whole, shot, driver, menu, env)
    os.remove(whole)
    print(f"Status menu ({menu.entries()[0][0]}): {os.path.abspath(shot)}", flush=True)
    menu.close()


def run_until_ended(program, process, env, driver, interrupted):
    """Passes each Ctrl-C on as a quit request and returns as soon as the program has ended."""
    request = None
    while process.poll() is None:
        if interrupted:
            interrupted.clear()
            if request is None:
                print("Quitting Vessaro…", flush=True)
                request = QuitRequest(program, env)
            else:
                print("Still waiting for Vessaro to answer the quit request…", flush=True)
        if request is not None and request.done:
            if request.status == QUIT_REFUSED:
                print("Vessaro did not quit: a session is live. Put it on Standby, then press "
                      "Ctrl-C again.", flush=True)
                if driver is not None:
                    dismiss_refusal(driver)
            elif request.status not in (QUIT_ACCEPTED, NOT_RUNNING):
                print(f"Vessaro did not quit: {request.errors}", flush=True)
            request = None
        pause(driver, 0.1)
    # Gone: the process table says so at once, whatever a quit request still waits for.


def dismiss_refusal(driver):
    """Presses OK on the refusal's alert, which nobody can see on a virtual desktop."""
    try:
        driver.alert(limit=10).press("OK")
    except Exception:
        pass


def show_services_of(folder):
    """Process ids of the show services that use this data folder."""
    wanted = f"HALVEXO_DATA_DIR={folder}".encode()
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/environ", "rb") as file:
                if wanted in file.read().split(b"\0"):
                    found.append(int(entry))
        except (OSError, ValueError):
            continue
    return found


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
