#!/usr/bin/python3
"""Idle cost of the program: context switches per second (voluntary and involuntary, summed
over all of its threads) while it sits idle on a private virtual X desktop, with its show
services running and nobody using it.

Each case starts a fresh desktop and program with a fresh home, lets the program settle for
SETTLE seconds (past the 10-second grace after which a missing tray is reported), then counts
the switches of the program's own process over WINDOW seconds. Its children (the show
services) are other processes and are not counted.

  xembed tray      trayer runs before the program starts
  sni tray         xfce4-panel (a StatusNotifierItem host) runs before the program starts
  no tray          no tray host at all (the program shows its menu in a window)
  tray after 5 s   trayer starts 5 seconds after the program
  sni after 5 s    xfce4-panel starts 5 seconds after the program

Usage: bench/idle_wakeups_bench.py [PROGRAM] [--window SECONDS] [--settle SECONDS] [--case NAME ...]
  PROGRAM defaults to build/default/stage/bin/vessaro (after a build). A shorter --settle (3,
  say) puts a late tray's arrival and the grace time's end inside the counted window.
"""

import argparse
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))

from virtual_desktop import VirtualDesktop, with_private_home  # noqa: E402

SETTLE = 12.0
CASES = {
    "xembed tray": ("trayer", 0),
    "sni tray": ("xfce4-panel", 0),
    "no tray": (None, None),
    "tray after 5 s": ("trayer", 5),
    "sni after 5 s": ("xfce4-panel", 5),
}


def switches(pid):
    """Context switches of every thread of the process so far, and how many threads it has."""
    total = 0
    threads = 0
    for status in glob.glob(f"/proc/{pid}/task/*/status"):
        try:
            with open(status) as file:
                for line in file:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
            threads += 1
        except OSError:
            continue  # a thread that ended meanwhile
    return total, threads


def measure(program, tray, tray_after, window, settle):
    desktop = VirtualDesktop(tray=tray if tray_after == 0 else None)
    home = tempfile.mkdtemp(prefix="vessaro-idle-")
    process = None
    try:
        desktop.start()
        env = with_private_home(desktop.env, home)
        process = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        started = time.monotonic()
        if tray_after:
            time.sleep(tray_after)
            desktop.start_tray(tray)
        time.sleep(max(0.0, settle - (time.monotonic() - started)))
        before, threads_before = switches(process.pid)
        time.sleep(window)
        after, threads_after = switches(process.pid)
        if process.poll() is not None:
            raise RuntimeError(f"the program ended early with status {process.returncode}")
        return (after - before) / window, threads_before, threads_after
    finally:
        if process is not None and process.poll() is None:
            subprocess.run([program, "--quit"], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        desktop.stop()
        shutil.rmtree(home, ignore_errors=True)


def main(arguments):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program", nargs="?",
                        default=os.path.join(ROOT, "build/default/stage/bin/vessaro"))
    parser.add_argument("--window", type=float, default=20.0)
    parser.add_argument("--settle", type=float, default=SETTLE)
    parser.add_argument("--case", action="append", choices=sorted(CASES))
    options = parser.parse_args(arguments)
    for tool in ("Xvfb", "dbus-daemon", "trayer", "xfce4-panel"):
        if shutil.which(tool) is None:
            print(f"{tool} is not installed (scripts/install-deps.sh)", file=sys.stderr)
            return 77
    print(f"{options.program}: context switches per second over {options.window:g} s, "
          f"from {options.settle:g} s after the start")
    for name in options.case or list(CASES):
        tray, tray_after = CASES[name]
        rate, threads_before, threads_after = measure(os.path.abspath(options.program), tray,
                                                      tray_after, options.window, options.settle)
        print(f"  {name:16} {rate:8.2f}/s   (threads {threads_before} -> {threads_after})",
              flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
