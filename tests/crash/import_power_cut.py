#!/usr/bin/env python3
"""A power cut during and right after the import, on a loop-mounted ext4.

The cut is EXT4_IOC_SHUTDOWN with the journal flushed and dirty data dropped: what a power
failure leaves of a file system whose journal had committed. It is made by the import runner
itself: at the moment its import (or launch recovery) returns, which is when "Import complete"
would show; or at the N-th call of one kind, where strace injects SIGUSR1 and the runner's
handler cuts the power before the call returns. Then the file system is unmounted and mounted
afresh, the launch recovery runs, and the data folder must hold exactly the old or the new tree
with full contents, every backup under its final name must be whole, nothing may be left over,
and a second import must go through. An import that said it was complete must have left the
new tree and its backup.

usage: import_power_cut.py IMPORT_CRASH_RUNNER [--calls a,b] [--table FILE]
"""

import argparse
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crashlib  # noqa: E402
from import_crash_points import count_calls, strace  # noqa: E402

# The calls after which what is on disk can differ: every change of a name or of contents,
# and every sync.
KINDS = ["mkdir", "mkdirat", "rename", "renameat", "renameat2", "copy_file_range", "write",
         "pwrite64", "fsync", "fdatasync", "syncfs", "sync_file_range", "unlink", "unlinkat",
         "rmdir", "symlink", "symlinkat"]


def power_is_cut(mount):
    try:
        with open(os.path.join(mount, "after-the-cut"), "w"):
            return False
    except OSError:
        return True


def outcome_of(done):
    return {0: "complete", 1: "failed", 2: "cancelled"}.get(done.returncode,
                                                           f"status {done.returncode}")


def cut_point(fs, scene, label, argv, reported_by_import):
    """Runs argv (which cuts the power), boots the file system again and checks it."""
    problems = []
    done = crashlib.run(argv, timeout=120)
    if done.returncode == 70:
        problems.append(f"the power cut itself failed: {done.stderr.strip()}")
    elif not power_is_cut(fs.mount):
        problems.append(f"the power was never cut (the run ended {outcome_of(done)})")
    fs.remount()
    said_complete = reported_by_import and done.returncode == 0
    # What the next launch finds, before it recovers anything.
    booted = crashlib.snapshot(scene.data_dir, leave_out=(crashlib.STAGING,))
    backup = os.path.join(scene.app_support, crashlib.BACKUP_PREFIX + crashlib.STAMP)
    if said_complete:
        if booted != scene.new:
            problems.append("\"Import complete\" was reported but the data folder is not the new "
                            f"tree after the cut: {crashlib.difference(booted, scene.new)}")
        if not os.path.isdir(backup):
            problems.append("\"Import complete\" was reported but there is no backup after the cut")
    state, more = scene.check_after_cut()
    problems += more
    print(f"{label:28} run {outcome_of(done):9} → {state:5} "
          f"{'pass' if not problems else 'FAIL'}", flush=True)
    return state, problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("runner")
    parser.add_argument("--calls", default=",".join(KINDS))
    parser.add_argument("--table")
    args = parser.parse_args()
    crashlib.enter_private_namespace()
    if not os.path.exists("/dev/loop-control"):
        crashlib.unavailable("no loop devices (/dev/loop-control is missing)")
    if not shutil.which("strace"):
        crashlib.unavailable("strace is not installed")
    runner = os.path.abspath(args.runner)
    kinds = args.calls.split(",")

    started = time.monotonic()
    rows, failures = [], []

    def record(group, label, state, problems):
        rows.append((group, label, state, problems))
        failures.extend(f"{label}: {p}" for p in problems)

    with crashlib.FileSystem("ext4") as fs:
        scene = crashlib.Scene(fs.mount, runner)
        cut = ["--cut-power", fs.mount]

        # The moment "Import complete" would show, and the moment a launch's clean-up ends.
        scene.reset()
        record("end", "import returned", *cut_point(
            fs, scene, "import returned", scene.import_argv() + cut + ["end"], True))

        counts = count_calls(scene, kinds)
        for kind in kinds:
            for n in range(1, counts.get(kind, 0) + 1):
                scene.reset()
                label = f"import at {kind} #{n}"
                argv = (strace([kind], (kind, n, "signal=SIGUSR1")) + ["--"] +
                        scene.import_argv() + cut + ["signal"])
                record(kind, label, *cut_point(fs, scene, label, argv, True))

        # An import killed in its swap or its clean-up, then the power cut right after the
        # launch recovery that followed.
        for kind in ("renameat2", "rename", "unlink", "unlinkat", "rmdir"):
            for n in range(1, counts.get(kind, 0) + 1):
                scene.reset()
                crashlib.run(strace([kind], (kind, n, "signal=SIGKILL")) + ["--"] +
                             scene.import_argv(), timeout=120)
                label = f"recovery after kill at {kind} #{n}"
                record(f"recovery/{kind}", label, *cut_point(
                    fs, scene, label, scene.recover_argv() + cut + ["end"], False))

    summary = {}
    for group, label, state, problems in rows:
        entry = summary.setdefault(group, {"points": 0, "old": 0, "new": 0, "failed": []})
        entry["points"] += 1
        if state in ("old", "new"):
            entry[state] += 1
        if problems:
            entry["failed"].append(label.rsplit("#", 1)[-1])
    lines = ["| power cut at | points | old after | new after | pass | fail | failing points |",
             "|---|---|---|---|---|---|---|"]
    for group, e in summary.items():
        failed = e["failed"]
        shown = ", ".join(failed[:20]) + (" …" if len(failed) > 20 else "")
        lines.append(f"| {group} | {e['points']} | {e['old']} | {e['new']} "
                     f"| {e['points'] - len(failed)} | {len(failed)} | {shown or '—'} |")
    text = "\n".join(lines)
    print(text)
    if args.table:
        with open(args.table, "w") as f:
            f.write(text + "\n")
    print(f"{len(rows)} power cuts in {time.monotonic() - started:.0f} s")
    for failure in failures[:40]:
        print("FAIL:", failure)
    if len(failures) > 40:
        print(f"… and {len(failures) - 40} more failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
