#!/usr/bin/python3
"""Ctrl-C pressed more than once, as a person does: run.sh's runner gets real SIGINTs, while a
session is live and on Standby, and what it prints must be what happened to the program.

Usage: ctrl_c_check.py ROOT   (a built clone: ROOT/build/default/stage/bin/vessaro)

It uses the data folder of whoever runs it, as run.sh does; it runs inside the newcomer's fresh
root, where nothing else does.
"""

import os
import re
import signal
import subprocess
import sys
import time

from output_lines import OutputLines

# The gaps between two presses in the Standby runs, from quick to slow.
STANDBY_GAPS = (0.05, 0.08, 0.1, 0.12, 0.15, 0.18, 0.2, 0.23, 0.26, 0.3)
STARTED = re.compile(r"Vessaro started \(process (\d+)\)")


class Runner(OutputLines):
    """tools/run_virtual.py on a private virtual desktop, its output read as it comes."""

    def __init__(self, root):
        program = os.path.join(root, "build/default/stage/bin/vessaro")
        super().__init__(subprocess.Popen(
            ["/usr/bin/python3", os.path.join(root, "tools/run_virtual.py"), "--screenshot",
             "/tmp/ctrl-c-menu.png", program],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
            start_new_session=True, env={name: value for name, value in os.environ.items()
                                         if name not in ("DISPLAY", "WAYLAND_DISPLAY")}))

    def program_pid(self):
        return int(STARTED.search(self.wait_for("Vessaro started", pause=0.02)[1]).group(1))

    def command(self, word):
        """The printed session command that ends in `word`, as printed."""
        return next(line for line in self.lines
                    if "launch.mjs" in line and line.endswith(f" session {word}"))

    def press(self):
        # As a terminal does: to the whole foreground process group, the runner and whatever
        # it started there.
        os.killpg(self.process.pid, signal.SIGINT)


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as file:
            return file.read().split(") ")[-1][0] not in "ZX"
    except OSError:
        return False


def paste(line):
    done = subprocess.run(["bash", "-c", line], capture_output=True, text=True, timeout=30)
    assert done.returncode == 0, f"{line!r} ended with {done.returncode}: {done.stderr}"


def live_then_standby(root):
    runner = Runner(root)
    pid = runner.program_pid()
    runner.wait_for("Running. Press Ctrl-C", pause=0.02)
    paste(runner.command("live"))
    # Three presses within a few seconds: the quit request must be answered, never cut off, and
    # the program must never be ended the hard way.
    for _ in range(3):
        runner.press()
        time.sleep(0.2)
    _, refusal = runner.wait_for("Vessaro did not quit:", limit=30, pause=0.02)
    assert "a session is live" in refusal, runner.text()
    time.sleep(2)
    assert alive(pid) and runner.process.poll() is None, f"ended though refused:\n{runner.text()}"
    assert "Vessaro ended" not in runner.text(), runner.text()
    assert not re.search(r"did not quit: *$", runner.text(), re.M), runner.text()

    paste(runner.command("standby"))
    runner.press()
    status = runner.finish(limit=60)
    assert status == 0 and not alive(pid), runner.text()
    assert runner.lines[-1] == "Vessaro ended with status 0.", runner.text()
    print(f"live: refused with its reason, kept running, quit on Standby ({len(runner.lines)} lines)")


def standby_twice(root, gap):
    runner = Runner(root)
    pid = runner.program_pid()
    runner.wait_for("Running. Press Ctrl-C", pause=0.02)
    runner.press()
    time.sleep(gap)
    runner.press()
    status = runner.finish(limit=60)
    said = runner.text()
    # The program quit, and nothing printed says it did not.
    assert status == 0 and not alive(pid), said
    assert "did not quit" not in said, said
    assert runner.lines[-1] == "Vessaro ended with status 0.", said


def main(arguments):
    root = os.path.abspath(arguments[0])
    live_then_standby(root)
    for gap in STANDBY_GAPS:
        standby_twice(root, gap)
        print(f"standby, second press after {gap:.2f} s: quit, and said so", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
