#!/usr/bin/python3
"""Takes the pictures of the open status menu shown in the README: runs the staged program with
a fresh home on a private virtual desktop, saves the tray and the menu, and quits; once on the
tray's own light panel and once on a dark panel.

Usage: tools/screenshot.py [PROGRAM [OUTPUT [DARK_OUTPUT]]]
  PROGRAM defaults to build/default/stage/bin/vessaro, OUTPUT to docs/status-menu.png and
  DARK_OUTPUT to docs/status-menu-dark.png.
"""

import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DARK_PANEL = "202024"

if __name__ == "__main__":
    arguments = sys.argv[1:]
    program = arguments[0] if arguments else os.path.join(ROOT, "build/default/stage/bin/vessaro")
    output = arguments[1] if len(arguments) > 1 else os.path.join(ROOT, "docs/status-menu.png")
    dark = arguments[2] if len(arguments) > 2 else os.path.join(ROOT, "docs/status-menu-dark.png")
    for path, extra in ((output, []), (dark, ["--panel", DARK_PANEL])):
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        # One process per desktop: the accessibility library stays bound to the first bus it met.
        status = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "run_virtual.py"),
                                 "--private-data", "--then-quit", "--screenshot", path, *extra,
                                 program]).returncode
        if status != 0:
            sys.exit(status)
