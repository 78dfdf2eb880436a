#!/usr/bin/python3
"""The virtual desktop that run.sh and the end-to-end test share: it must come up every time,
and when a part cannot start, say which and why. Exits 77 (skipped) without its tools (fails
with CI=true)."""

import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))

from virtual_desktop import DesktopError, VirtualDesktop  # noqa: E402

TOOLS = ("Xvfb", "xdpyinfo", "dbus-daemon", "trayer", "xdotool")
STARTS = 100


def own_children():
    """The live (not zombie) processes whose parent is this test."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as file:
                fields = file.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if int(fields[1]) == os.getpid() and fields[0] != "Z":
            found.append(int(entry))
    return found


class VirtualDesktopTest(unittest.TestCase):
    def test_starts_a_hundred_times_in_a_row(self):
        failures = []
        for attempt in range(STARTS):
            desktop = VirtualDesktop()
            try:
                desktop.start()
                probe = subprocess.run(["xdpyinfo", "-display", desktop.display],
                                       capture_output=True, env=desktop.env)
                if probe.returncode != 0:
                    failures.append(f"start {attempt}: display {desktop.display} did not answer")
                folder = desktop.folder
            except DesktopError as error:
                failures.append(f"start {attempt}: {error}")
                folder = None
            finally:
                desktop.stop()
            if folder is not None and os.path.exists(folder):
                failures.append(f"start {attempt}: {folder} was left behind")
        self.assertEqual(failures, [])
        self.assertEqual(own_children(), [])

    def test_a_part_that_fails_is_named_with_what_it_said(self):
        stubs = tempfile.mkdtemp(prefix="vessaro-stubs-")
        self.addCleanup(shutil.rmtree, stubs, True)
        trayer = os.path.join(stubs, "trayer")
        with open(trayer, "w") as script:
            script.write("#!/bin/sh\necho 'trayer: cannot open display' >&2\nexit 1\n")
        os.chmod(trayer, stat.S_IRWXU)
        path = os.environ["PATH"]
        try:
            os.environ["PATH"] = stubs + os.pathsep + path
            with self.assertRaises(DesktopError) as caught:
                VirtualDesktop().start()
        finally:
            os.environ["PATH"] = path
        self.assertIn("the tray host (trayer) ended with status 1", str(caught.exception))
        self.assertIn("trayer: cannot open display", str(caught.exception))
        # The display and the buses it had started are gone again.
        self.assertEqual(own_children(), [])

    def test_a_missing_tool_is_named(self):
        empty = tempfile.mkdtemp(prefix="vessaro-nothing-")
        self.addCleanup(shutil.rmtree, empty, True)
        path = os.environ["PATH"]
        try:
            os.environ["PATH"] = empty
            with self.assertRaises(DesktopError) as caught:
                VirtualDesktop().start()
        finally:
            os.environ["PATH"] = path
        self.assertEqual(str(caught.exception), "Xvfb is not installed (scripts/install-deps.sh)")


if __name__ == "__main__":
    if any(shutil.which(tool) is None for tool in TOOLS):
        from skipping import cannot_run

        sys.exit(cannot_run("the virtual desktop's tools are not installed"))
    unittest.main()
