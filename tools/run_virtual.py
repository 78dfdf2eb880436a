#!/usr/bin/python3
"""Runs the vessaro program on a private virtual desktop, for machines without a display, or on
the desktop this terminal belongs to (--here).

It starts the desktop (X display, tray host, session and accessibility buses), starts the program
on it, prints where the show-control page is served, where the log is and how to set the session
from a terminal, opens the status menu once and saves a screenshot of it, then runs until Ctrl-C.
Ctrl-C asks the program to quit the ordinary way (`vessaro --quit`); while a session is live the
program refuses, which is said here with the reason, and it keeps running. Ctrl-C pressed again
while the request is out does not cut it off and never ends the program by force. The script ends as soon as the program
has ended, and ends the desktop's processes too. The exit status is the program's.

It uses the person's own Vessaro: their data folder, log, kept port and single-instance socket;
without a display only the display and what the desktop needs is private. When a Vessaro of
this user already runs, it says so and starts none.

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

from own_vessaro import (data_dir, on_display, pairing, running_copy,  # noqa: E402
                         session_commands, show_control_with_key)
from virtual_desktop import DesktopError, VirtualDesktop, with_private_home  # noqa: E402

SERVED = re.compile(r"Vessaro is (?:already )?running at (\S+)")
STILL_LIVE = "Vessaro is still live"
# Exit statuses of `vessaro --quit`.
QUIT_ACCEPTED, QUIT_REFUSED, NOT_RUNNING, NO_ANSWER = 0, 1, 3, 4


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


class QuitRequest:
    """`vessaro --quit` run in the background, so the script stays responsive meanwhile. It runs
    in a session of its own: a further Ctrl-C in the terminal must not cut the request off."""

    LIMIT = 60  # `vessaro --quit` bounds its own wait well below this

    def __init__(self, program, env):
        self.status = None
        self.errors = ""
        self._thread = threading.Thread(target=self._run, args=(program, env), daemon=True)
        self._thread.start()

    # A Ctrl-C that comes while the request is being started can still reach it: the child is
    # in the terminal's process group until it has made its own session. Cut off like that, the
    # request is simply made again (quit requests coalesce, and Vessaro does not act on one
    # whose caller has gone); a few tries, since each needs another press to be cut off.
    TRIES = 5

    def _run(self, program, env):
        deadline = time.monotonic() + self.LIMIT
        for _ in range(self.TRIES):
            try:
                done = subprocess.run([program, "--quit"], env=env, stdin=subprocess.DEVNULL,
                                      capture_output=True, text=True,
                                      timeout=max(1.0, deadline - time.monotonic()),
                                      start_new_session=True)
            except subprocess.TimeoutExpired:
                self.errors = f"`vessaro --quit` gave no answer within {self.LIMIT} s"
                self.status = -1
                return
            except OSError as error:
                self.errors = f"`vessaro --quit` could not be run: {error}"
                self.status = -1
                return
            if done.returncode != -signal.SIGINT:
                break
        self.errors = done.stderr.strip()
        self.status = done.returncode

    @property
    def done(self):
        return self.status is not None

    def why_not(self):
        """The reason for a quit that did not happen, in words, never empty."""
        said = f": {self.errors}" if self.errors else ""
        if self.status == QUIT_REFUSED:
            return ("a session is live. Put it on Standby (the `session standby` command "
                    "above), then press Ctrl-C again.")
        if self.status == NOT_RUNNING:
            return f"`vessaro --quit` found no running Vessaro to ask{said}"
        if self.status == NO_ANSWER:
            return f"it did not answer the quit request in time{said}"
        if self.status == -1:
            return self.errors
        return f"`vessaro --quit` ended with status {self.status}{said or ' and gave no reason'}"


def main(arguments):
    parser = argparse.ArgumentParser(
        description="Run vessaro on a private virtual desktop, or on this desktop (--here), "
                    "with the person's own data folder, log and kept port.")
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
    # Taken before the desktop changes this process's environment for the accessibility library.
    own_env = dict(os.environ)
    if private:
        # A throw-away Vessaro of its own, beside the person's: its socket is private too.
        own_env = with_private_home(own_env, private)
        own_env["XDG_RUNTIME_DIR"] = os.path.join(private, "runtime")
        os.mkdir(own_env["XDG_RUNTIME_DIR"], 0o700)
    already = running_copy(own_env)
    if already is not None:
        print(f"Vessaro already runs for you (process {already}), so this starts no second "
              "copy. Quit that one first (\"Quit Vessaro\" in its menu, or `vessaro --quit`), "
              "then run this again.", file=sys.stderr, flush=True)
        if private:
            shutil.rmtree(private, ignore_errors=True)
        return 1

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
            # Only the display is private: the data folder, the log, the kept port and the
            # single-instance socket are the person's own, so that everything said about a
            # running Vessaro (the session command, `vessaro --quit`) holds for this one.
            env = on_display(own_env, desktop.env)
        else:
            env = own_env
        log = os.path.join(data_dir(env), "app.log")
        log_start = size_of(log)
        if desktop is not None:
            for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
                os.environ[name] = desktop.env[name]
            print(f"Virtual desktop on display {desktop.env['DISPLAY']} (seen by nobody; its "
                  "tray holds Vessaro's icon).", flush=True)
            import tray_driver

            driver = tray_driver.TrayDriver(desktop.env)
        # A session of its own: Ctrl-C in this terminal reaches only this script, which passes
        # it on as a quit request, so neither the program nor the show services see it directly.
        process = subprocess.Popen([options.program], env=env, stdin=subprocess.DEVNULL,
                                   start_new_session=True)
        if driver is not None:
            driver.pid = process.pid
        print(f"Vessaro started (process {process.pid}). Its data folder is {data_dir(env)}",
              flush=True)
        print(f"The log is {log}", flush=True)

        found = wait_until_served(process, log, log_start, interrupted)
        if found:
            tell_served(options.program, env, found, headless=desktop is not None)
        if driver is not None and process.poll() is None and not interrupted:
            take_screenshot(options, desktop, driver)
            if options.then_quit:
                interrupted.append(True)
        if process.poll() is None and not interrupted:
            print("Running. Press Ctrl-C to quit Vessaro.", flush=True)
        run_until_ended(options.program, process, env, driver, interrupted)
        return process.returncode
    finally:
        if driver is not None:
            driver.close()
        if process is not None and process.poll() is None:
            # Reached only when this script fails: the ordinary quit first, so the program can
            # stop its show services itself.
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


def tell_served(program, env, address, headless):
    """Where show control is and how to use it, each command on a line of its own."""
    print(f"Show control: {address}", flush=True)
    port = re.search(r":(\d+)/?$", address)
    keyed = show_control_with_key(env, int(port.group(1))) if port and headless else None
    if keyed:
        # Nobody sees the private desktop's menu, so the keyed address is said here, once, on
        # this terminal alone; it is in no log.
        print("That address shows the session but cannot change it. To change it from a browser "
              "on this computer, open this one, which carries the key (keep it to yourself; it "
              "changes each time the show services start):", flush=True)
        print(f"  {keyed}", flush=True)
        print("Or set the session from a terminal:", flush=True)
    else:
        print("That address shows the session but cannot change it. Open it with \"Open Show "
              "Control\" in Vessaro's menu, or set the session from a terminal:", flush=True)
    for command in session_commands(program, env):
        print(f"  {command}", flush=True)
    presenter = pairing(program, env)
    if presenter:
        print("The presenter page for phones:", flush=True)
        print(presenter, flush=True)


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


def take_screenshot(options, desktop, driver):
    menu = driver.open_status_menu()
    shot = options.screenshot or os.path.join(tempfile.gettempdir(), "vessaro-status-menu.png")
    whole = shot + ".whole.png"
    desktop.screenshot(whole)
    crop_to_menu(whole, shot, driver, menu, desktop.env)
    os.remove(whole)
    print(f"Status menu ({menu.entries()[0][0]}): {os.path.abspath(shot)}", flush=True)
    menu.close()


# What a Ctrl-C says while a quit request is out. It never ends Vessaro by force: the script
# cannot know whether a show went live a moment ago, and ending the program the hard way would
# cut the phones off in the middle of it; the request is bounded, so waiting for it never hangs.
UNDER_WAY = ("The quit is under way: waiting for Vessaro's answer. Pressing Ctrl-C again does "
             "not cut it off, and never ends Vessaro by force (that would stop a live show).")
ENDING = "Vessaro accepted the quit and is ending: waiting for it."


def run_until_ended(program, process, env, driver, interrupted):
    """Passes each Ctrl-C on as a quit request and returns as soon as the program has ended.
    Every outcome it prints is the one that happened: a refusal or failure with its reason,
    and the end with the program's status."""
    request = None
    accepted = False
    refused_last = False
    while process.poll() is None:
        if request is not None and request.done:
            # Presses that came while the request was out are answered before its outcome.
            if interrupted:
                interrupted.clear()
                print(UNDER_WAY, flush=True)
            if request.status == QUIT_ACCEPTED:
                accepted = True
            else:
                print(f"Vessaro did not quit: {request.why_not()}", flush=True)
                refused_last = True
                if request.status == QUIT_REFUSED and driver is not None:
                    dismiss_refusal(driver)
            request = None
        if interrupted:
            interrupted.clear()
            if accepted:
                print(ENDING, flush=True)
            elif request is None:
                print("Quitting Vessaro…", flush=True)
                refused_last = False
                request = QuitRequest(program, env)
            else:
                print(UNDER_WAY, flush=True)
        pause(driver, 0.1)
    # Gone: the process table says so at once, whatever a quit request still waits for.
    after_all = " after all" if refused_last else ""
    print(f"Vessaro ended{after_all} with status {process.returncode}.", flush=True)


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
