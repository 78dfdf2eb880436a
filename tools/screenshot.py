#!/usr/bin/python3
"""Takes the picture of the open status menu shown in the README: runs the staged program with a
fresh home on a private virtual desktop, saves the tray and the menu, and quits.

Usage: tools/screenshot.py [PROGRAM [OUTPUT]]
  PROGRAM defaults to build/default/stage/bin/vessaro, OUTPUT to docs/status-menu.png.
"""

import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))

import run_virtual  # noqa: E402

if __name__ == "__main__":
    arguments = sys.argv[1:]
    program = arguments[0] if arguments else os.path.join(ROOT, "build/default/stage/bin/vessaro")
    output = arguments[1] if len(arguments) > 1 else os.path.join(ROOT, "docs/status-menu.png")
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    sys.exit(run_virtual.main(["--private-data", "--then-quit", "--screenshot", output, program]))
