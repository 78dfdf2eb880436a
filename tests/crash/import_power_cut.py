#!/usr/bin/env python3
"""A power cut during and right after the import, on a loop-mounted ext4.

The cut is EXT4_IOC_SHUTDOWN, once with the journal flushed and dirty data dropped (what a
power failure leaves of a file system whose journal had committed) and once with nothing more
written at all (only what was synced survives). It comes at three kinds of moment:
right after the import returns (when "Import complete" would show); right after the N-th call
of one kind that the import makes, where strace stops it (an injected SIGSTOP, delivered as
the call returns) and the cut is made while it stands still; and right after a launch's
recovery of an import killed in its swap or its clean-up. Then the file system is unmounted
and mounted afresh, the launch recovery runs, and the data folder must hold exactly the old
or the new tree with full contents, every backup under its final name must be whole, nothing
may be left over, and a second import must go through. An import that said it was complete
must have left the new tree and its backup.

The cancel path is cut too: an import cancelled during its backup, and one cancelled once its
copy from the source begins, each stopped and cut right after every call of its clean-up that
removes or renames (its data folder must be the old tree, the backup it finished whole); and
the launch's removal of an unfinished backup (the import killed at its first copied piece),
cut right after each of its calls.

usage: import_power_cut.py IMPORT_RUNNER [--calls a,b] [--table FILE] [--no-sync]
"""

import argparse
import os
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crashlib  # noqa: E402

# The calls after which what is on disk can differ: every change of a name or of contents,
# and every sync.
KINDS = ["mkdir", "mkdirat", "rename", "renameat", "renameat2", "copy_file_range", "write",
         "pwrite64", "fsync", "fdatasync", "syncfs", "sync_file_range", "unlink", "unlinkat",
         "rmdir", "symlink", "symlinkat"]
# After an import killed in its swap or its clean-up, the launch recovery is cut.
RECOVERY_AFTER = crashlib.CLEAN_UP_CALLS


def power_is_cut(mount):
    try:
        with open(os.path.join(mount, "after-the-cut"), "w"):
            return False
    except OSError:
        return True


def stopped_at(scene, kind, n, log, argv=None):
    """Starts the import (or `argv`) and waits until strace has stopped it right after its
    n-th `kind` call. Returns (tracer, pid of the stopped process), or (tracer, None) when it
    ended without making that call."""
    argv = (["strace", "-f", "-qq", "-o", log, "-e", f"trace={kind}",
             "-e", f"inject={kind}:signal=SIGSTOP:when={n}", "--"]
            + (argv or scene.import_argv()))
    tracer = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        if os.path.exists(log):
            with open(log) as f:
                for line in f:
                    if "stopped by SIGSTOP" in line:
                        return tracer, int(line.split()[0])
        if tracer.poll() is not None:
            return tracer, None
        time.sleep(0.01)
    tracer.kill()
    tracer.wait()
    return tracer, None


def cut_point(fs, scene, label, make_cut, said_complete=lambda: False):
    """make_cut() brings the import to its moment and cuts the power; then the file system is
    booted again and checked."""
    crashlib.check_stop()
    problems = make_cut()
    if not problems and not power_is_cut(fs.mount):
        problems.append("the power was never cut")
    fs.remount()
    booted = crashlib.snapshot(scene.data_dir, leave_out=(crashlib.STAGING,))
    backup = os.path.join(scene.app_support, crashlib.BACKUP_PREFIX + crashlib.STAMP)
    if said_complete():
        if booted != scene.new:
            problems.append("\"Import complete\" was reported but the data folder is not the new "
                            f"tree after the cut: {crashlib.difference(booted, scene.new)}")
        if not os.path.isdir(backup):
            problems.append("\"Import complete\" was reported but there is no backup after the cut")
    state, more = scene.check_after_cut()
    problems += more
    print(f"{label:40} → {state:5} {'pass' if not problems else 'FAIL'}", flush=True)
    return state, problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("runner")
    parser.add_argument("--calls", default=",".join(KINDS))
    parser.add_argument("--table")
    # The import without its syncs: shows that this test finds an import that does not sync.
    parser.add_argument("--no-sync", action="store_true")
    args = parser.parse_args()
    crashlib.start()
    runner = os.path.abspath(args.runner)
    kinds = args.calls.split(",")

    started = time.monotonic()
    rows, failures = [], []

    def record(group, label, state, problems):
        rows.append((group, label, state, problems))
        failures.extend(f"{label}: {p}" for p in problems)

    with crashlib.FileSystem("ext4") as fs:
        scene = crashlib.Scene(fs.mount, runner, ["--no-sync"] if args.no_sync else [])
        log = os.path.join(fs.workdir, "trace.log")

        counts = crashlib.count_calls(scene, kinds)
        # With the journal flushed, every change of a name that was made survives and the
        # data must have been synced before it; without, only what was synced survives, so
        # the syncs of folders must have come where they count.
        for how, journal in ((crashlib.LOGFLUSH, "journal flushed"),
                             (crashlib.NOLOGFLUSH, "journal not flushed")):
            def stop_and_cut(scene, kind, n, argv=None):
                """Runs the import (or `argv`) until its `n`th call of `kind`, then cuts the
                power and kills it."""
                if os.path.exists(log):
                    os.unlink(log)
                tracer, pid = stopped_at(scene, kind, n, log, argv)
                if pid is None:
                    tracer.wait()
                    return [f"never stopped at {kind} #{n}: it ended with status "
                            f"{tracer.returncode}"]
                crashlib.cut_power(fs.mount, how)
                os.kill(pid, signal.SIGKILL)
                tracer.wait()
                return []

            # The moment "Import complete" would show: the import has returned, nothing after it.
            scene.reset()
            outcome = {}

            def after_import():
                outcome["done"] = crashlib.run(scene.import_argv(), timeout=120)
                crashlib.cut_power(fs.mount, how)
                return []
            record(f"{journal}: import returned", f"{journal}: import returned", *cut_point(
                fs, scene, f"{journal}: import returned", after_import,
                lambda: outcome["done"].returncode == 0))

            for kind in kinds:
                for n in range(1, counts.get(kind, 0) + 1):
                    scene.reset()
                    label = f"{journal}: import at {kind} #{n}"
                    record(f"{journal}: {kind}", label,
                           *cut_point(fs, scene, label,
                                      lambda k=kind, n=n: stop_and_cut(scene, k, n)))

            for step in crashlib.CANCEL_IN:
                cancelled = crashlib.Scene(fs.mount, runner, scene.import_flags, cancel_in=step)
                cancel_counts = crashlib.count_calls(cancelled, crashlib.CLEAN_UP_CALLS)
                for kind in crashlib.CLEAN_UP_CALLS:
                    for n in range(1, cancel_counts.get(kind, 0) + 1):
                        cancelled.reset()
                        label = f"{journal}: cancelled in the {step} at {kind} #{n}"
                        record(f"{journal}: cancelled in the {step}, {kind}", label,
                               *cut_point(fs, cancelled, label,
                                          lambda k=kind, n=n: stop_and_cut(cancelled, k, n)))

            # The launch removing an unfinished backup: the import killed at its first piece.
            scene.reset()
            crashlib.killed(scene, scene.import_argv(), "copy_file_range", 1)
            _, removal_counts = crashlib.counted(scene, scene.recover_argv(), crashlib.CLEAN_UP_CALLS)
            for kind in crashlib.CLEAN_UP_CALLS:
                for n in range(1, removal_counts.get(kind, 0) + 1):
                    scene.reset()
                    crashlib.killed(scene, scene.import_argv(), "copy_file_range", 1)
                    label = f"{journal}: removal of an unfinished backup at {kind} #{n}"
                    record(f"{journal}: removal of an unfinished backup, {kind}", label,
                           *cut_point(fs, scene, label, lambda k=kind, n=n: stop_and_cut(
                               scene, k, n, scene.recover_argv())))

            for kind in RECOVERY_AFTER:
                for n in range(1, counts.get(kind, 0) + 1):
                    scene.reset()
                    crashlib.killed(scene, scene.import_argv(), kind, n)

                    def after_recovery():
                        crashlib.run(scene.recover_argv(), timeout=120)
                        crashlib.cut_power(fs.mount, how)
                        return []
                    label = f"{journal}: recovery after kill at {kind} #{n}"
                    record(f"{journal}: recovery after {kind}", label,
                           *cut_point(fs, scene, label, after_recovery))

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
    return crashlib.report("\n".join(lines), args.table,
                           f"{len(rows)} power cuts in {time.monotonic() - started:.0f} s",
                           failures)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except crashlib.Stopped as stopped:
        print(f"FAIL: {stopped}")
        sys.exit(1)
