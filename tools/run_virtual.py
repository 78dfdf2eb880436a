#!/usr/bin/python3
"""Runs the vessaro program on a private virtual desktop, for machines without a display.

It starts the desktop (X display, tray host, session and accessibility buses), starts the program
on it, prints where the show-control page is served, opens the status menu once and saves a
screenshot of it, then runs until Ctrl-C. Ctrl-C asks the program to quit the ordinary way; while
a session is live the program refuses, which is said here, and it keeps running. When the program
has ended, the desktop's processes are ended too. The exit status is the program's.

Usage: run_virtual.py [--screenshot PATH] [--private-data] [--then-quit] PROGRAM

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
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from virtual_desktop import VirtualDesktop  # noqa: E402

SERVED = re.compile(r"Vessaro is (?:already )?running at (\S+)")
STILL_LIVE = "Vessaro is still live"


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


def main(arguments):
    parser = argparse.ArgumentParser(description="Run vessaro on a private virtual desktop.")
    parser.add_argument("program")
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
    desktop = VirtualDesktop(panel=options.panel) if options.panel is not None else VirtualDesktop()
    process = None
    env = {}
    try:
        desktop.start()
        env = dict(desktop.env)
        if private:
            env.update(HOME=private, XDG_DATA_HOME=os.path.join(private, "data"),
                       XDG_CONFIG_HOME=os.path.join(private, "config"),
                       XDG_CACHE_HOME=os.path.join(private, "cache"))
        for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            os.environ[name] = env[name]
        log = os.path.join(data_dir(env), "app.log")
        log_start = size_of(log)
        print(f"Virtual desktop on display {env['DISPLAY']}; the log is {log}", flush=True)
        import tray_driver

        driver = tray_driver.TrayDriver(env)
        # A session of its own: Ctrl-C in this terminal reaches only this driver, which passes
        # it on to the program alone, so the show services never see it directly.
        process = subprocess.Popen([options.program], env=env, stdin=subprocess.DEVNULL,
                                   start_new_session=True)
        driver.pid = process.pid


        def served():
            if process.poll() is not None or interrupted:
                return True
            return SERVED.search(read_from(log, log_start))

        tray_driver.wait_for(served, 120, "the show services to say where they serve")
        found = SERVED.search(read_from(log, log_start))
        if found:
            print(f"Show control: {found.group(1)}", flush=True)
        if process.poll() is None and not interrupted:
            menu = driver.open_status_menu()
            shot = options.screenshot or os.path.join(tempfile.gettempdir(),
                                                       "vessaro-status-menu.png")
            whole = shot + ".whole.png"
            desktop.screenshot(whole)
            crop_to_menu(whole, shot, driver, menu, env)
            os.remove(whole)
            print(f"Status menu ({menu.entries()[0][0]}): {os.path.abspath(shot)}", flush=True)
            menu.close()
            if options.then_quit:
                interrupted.append(True)
            else:
                print("Running. Press Ctrl-C to quit Vessaro.", flush=True)

        while process.poll() is None:
            if interrupted:
                interrupted.clear()
                print("Quitting Vessaro…", flush=True)
                process.send_signal(signal.SIGINT)
                tray_driver.wait_for(
                    lambda: process.poll() is not None or refused(driver) or interrupted,
                    120, "Vessaro to quit or to refuse")
                if process.poll() is None and refused(driver):
                    print("Vessaro did not quit: a session is live. Put it on Standby, then "
                          "press Ctrl-C again.", flush=True)
                    driver.alert().press("OK")
            tray_driver.pump(0.2)
        driver.close()
        status = process.returncode
        print(f"Vessaro ended with status {status}.", flush=True)
        return status
    finally:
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
        desktop.stop()
        if private:
            shutil.rmtree(private, ignore_errors=True)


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


def refused(driver):
    try:
        alert = driver.showing("alert", limit=0.01)
    except Exception:
        return False
    import tray_driver

    return any(STILL_LIVE == text for text in tray_driver.Alert(driver, alert).texts())


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
