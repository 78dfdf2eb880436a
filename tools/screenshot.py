#!/usr/bin/python3
"""Takes the pictures shown in the README: runs the staged program with a fresh home on a
private virtual desktop, saves the tray and the open status menu, and quits; once on the tray's
own light panel and once on a dark panel. Then, on a desktop without any tray, the window that
holds the status menu there.

Usage: tools/screenshot.py [--window-only] [PROGRAM [OUTPUT [DARK_OUTPUT [WINDOW_OUTPUT]]]]
  PROGRAM defaults to build/default/stage/bin/vessaro, OUTPUT to docs/status-menu.png,
  DARK_OUTPUT to docs/status-menu-dark.png and WINDOW_OUTPUT to docs/no-tray-window.png.
  --window-only takes only the window's picture.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DARK_PANEL = "202024"
sys.path.insert(0, os.path.join(ROOT, "tools"))
import polling  # noqa: E402


def wait_until(condition, limit, what):
    return polling.wait_until(condition, limit, what, RuntimeError)


def window_shot(program, output):
    """The window a desktop without a tray gets, brought up by opening the program again."""
    from virtual_desktop import VirtualDesktop, with_private_home

    home = tempfile.mkdtemp(prefix="vessaro-shot-")
    desktop = VirtualDesktop(tray=None)
    process = None
    try:
        desktop.start()
        env = with_private_home(desktop.env, home)
        log = os.path.join(home, "data", "Vessaro", "app.log")
        process = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL,
                                   start_new_session=True)

        def served():
            try:
                with open(log, "rb") as file:
                    return re.search(rb"Vessaro is (already )?running", file.read()) is not None
            except OSError:
                return False

        wait_until(served, 60, "the show services to serve")
        time.sleep(0.5)  # the state line turns to Running
        subprocess.run([program], env=env, stdin=subprocess.DEVNULL, check=True, timeout=60)

        def window():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Vessaro$"],
                                   env=env, capture_output=True, text=True)
            return found.stdout.split()[0] if found.returncode == 0 and found.stdout.split() else None

        wait_until(window, 20, "the window")
        time.sleep(0.5)  # painted
        os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
        subprocess.run(["import", "-window", window(), "-display", env["DISPLAY"], output],
                       env=env, check=True)
        print(f"The window without a tray: {os.path.abspath(output)}", flush=True)
        subprocess.run([program, "--quit"], env=env, stdin=subprocess.DEVNULL, timeout=120)
        process.wait(timeout=30)
    finally:
        if process is not None and process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
        desktop.stop()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    arguments = sys.argv[1:]
    window_only = "--window-only" in arguments
    arguments = [argument for argument in arguments if argument != "--window-only"]
    program = arguments[0] if arguments else os.path.join(ROOT, "build/default/stage/bin/vessaro")
    output = arguments[1] if len(arguments) > 1 else os.path.join(ROOT, "docs/status-menu.png")
    dark = arguments[2] if len(arguments) > 2 else os.path.join(ROOT, "docs/status-menu-dark.png")
    window = arguments[3] if len(arguments) > 3 else os.path.join(ROOT, "docs/no-tray-window.png")
    if not window_only:
        for path, extra in ((output, []), (dark, ["--panel", DARK_PANEL])):
            os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
            # One process per desktop: the accessibility library stays bound to the first bus it
            # met.
            status = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "run_virtual.py"),
                                     "--private-data", "--then-quit", "--screenshot", path,
                                     *extra, program]).returncode
            if status != 0:
                sys.exit(status)
    window_shot(os.path.abspath(program), window)
