#!/usr/bin/env python3
"""The import killed at every file-system call it makes, in turn, on ext4 and on tmpfs.

For each kind of call, the calls of one whole import are counted first; then for every N the
import is started afresh and killed (SIGKILL, injected by strace) at its N-th call of that
kind. After each kill, the launch recovery runs, then a second import; the data folder must be
exactly the old or exactly the new tree, every backup under its final name whole, nothing of
the import left over, and the second import must go through.

Then the cancel path: an import cancelled during its backup, and one cancelled once its copy
from the source begins (as a log-out's SIGTERM cancels it), each killed at every call of its
clean-up that removes or renames, and checked the same way (its data folder must be the old
tree, and the backup it finished whole). The launch's removal of an unfinished backup (the
import killed at its first copied piece) is killed in turn at each of its calls.

usage: import_crash_points.py IMPORT_RUNNER [--fs ext4,tmpfs] [--calls a,b] [--table FILE]
"""

import argparse
import concurrent.futures
import os
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crashlib  # noqa: E402

# Every call by which an import (or a copy it makes) changes or walks the file system.
KINDS = ["openat", "mkdir", "mkdirat", "rename", "renameat", "renameat2", "copy_file_range",
         "sendfile", "ioctl", "write", "pwrite64", "ftruncate", "fallocate", "fsync", "fdatasync",
         "syncfs", "sync_file_range", "fchmod", "fchmodat", "chmod", "fchown", "fchownat",
         "lchown", "utimensat", "unlink", "unlinkat", "rmdir", "getdents64", "symlink",
         "symlinkat", "link", "linkat"]


def kill_point(scene, kind, n, recovery_kill=None):
    """One import killed at its n-th `kind` call (and, if asked, the launch recovery after it
    killed at its m-th `rkind` call), then checked. Returns (state, problems)."""
    scene.reset()
    outcome = crashlib.killed(scene, scene.import_argv(), kind, n)
    problems = [] if outcome == "killed" else [f"import not killed at this call: it {outcome}"]
    if recovery_kill:
        rkind, m = recovery_kill
        outcome = crashlib.killed(scene, scene.recover_argv(), rkind, m)
        if outcome != "killed":
            problems.append(f"recovery not killed at its {rkind} #{m}: it {outcome}")
    state, more = scene.check_after_cut()
    return state, problems + more


def count_recovery_calls(scene, kind, n, kinds):
    """How often the launch recovery after an import killed at its n-th `kind` call makes each
    kind of call."""
    scene.reset()
    crashlib.killed(scene, scene.import_argv(), kind, n)
    return crashlib.counted(scene, scene.recover_argv(), kinds)[1]


# Where the import is killed before its launch recovery is killed in turn: in the middle of
# the copies (the recovery removes a partial backup or staged copies), in the middle and at the
# end of the swap (the recovery undoes it or keeps it), and in the middle of the clean-up (the
# recovery finishes it). The recovery is then killed at each call that changes a name or syncs.
RECOVERY_AFTER = {"copy_file_range": "first,middle", "rename": "middle,last",
                  "renameat": "middle,last", "renameat2": "middle,last", "unlink": "middle",
                  "unlinkat": "middle", "rmdir": "middle"}
RECOVERY_KINDS = ["rename", "renameat", "renameat2", "unlink", "unlinkat", "rmdir", "mkdir",
                  "fsync", "fdatasync", "syncfs"]


def recovery_points(calls, where):
    chosen = {"first": 1, "middle": (calls + 1) // 2, "last": calls}
    return sorted({chosen[w] for w in where.split(",")}) if calls else []




def points(kind_of_fs, label, calls, check, rows, failures):
    failed_points = []
    states = {"old": 0, "new": 0, "mixed": 0}
    for n in range(1, calls + 1):
        crashlib.check_stop()
        state, problems = check(n)
        states[state] += 1
        if problems:
            failed_points.append(n)
            failures.append(f"{kind_of_fs} {label} #{n}/{calls}: " + " | ".join(problems))
    rows.append((kind_of_fs, label, calls, states, failed_points))
    print(f"{kind_of_fs:5} {label:40} {calls:4} calls: "
          f"{calls - len(failed_points)} pass, {len(failed_points)} fail", flush=True)


def run_file_system(kind_of_fs, runner, kinds, rows, failures):
    with crashlib.FileSystem(kind_of_fs) as fs:
        if kind_of_fs == "ext4":
            first, order = crashlib.ext4_lists_commit_mark_first(fs.mount)
            if not first:
                failures.append(f"ext4: the fixed hash seed no longer lists the commit mark, "
                                f"then old/, then the journal (listing {order}); choose another "
                                f"seed")
                return
        scene = crashlib.Scene(fs.mount, runner)
        counts = crashlib.count_calls(scene, kinds)
        for kind in kinds:
            if counts.get(kind):
                points(kind_of_fs, kind, counts[kind],
                       lambda n: kill_point(scene, kind, n), rows, failures)
        for step in crashlib.CANCEL_IN:
            cancelled = crashlib.Scene(fs.mount, runner, cancel_in=step)
            cancel_counts = crashlib.count_calls(cancelled, crashlib.CLEAN_UP_CALLS)
            for kind in crashlib.CLEAN_UP_CALLS:
                if cancel_counts.get(kind):
                    points(kind_of_fs, f"cancelled in the {step}, killed at {kind}",
                           cancel_counts[kind],
                           lambda n, s=cancelled, k=kind: kill_point(s, k, n), rows, failures)
        for kind, where in RECOVERY_AFTER.items():
            for n in recovery_points(counts.get(kind, 0), where):
                recovery_counts = count_recovery_calls(scene, kind, n, RECOVERY_KINDS)
                for rkind in RECOVERY_KINDS:
                    if recovery_counts.get(rkind):
                        points(kind_of_fs, f"{kind} #{n}, then recovery at {rkind}",
                               recovery_counts[rkind],
                               lambda m: kill_point(scene, kind, n, (rkind, m)), rows, failures)


def table(rows):
    lines = ["| file system | import killed at | kill points | old after | new after "
             "| pass | fail | failing points |",
             "|---|---|---|---|---|---|---|---|"]
    for fs, kind, calls, states, failed in rows:
        shown = ", ".join(map(str, failed[:20])) + (" …" if len(failed) > 20 else "")
        lines.append(f"| {fs} | {kind} | 1–{calls} | {states['old']} | {states['new']} "
                     f"| {calls - len(failed)} | {len(failed)} | {shown or '—'} |")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("runner")
    parser.add_argument("--fs", default="ext4,tmpfs")
    parser.add_argument("--calls", default=",".join(KINDS))
    parser.add_argument("--table")
    args = parser.parse_args()
    crashlib.start(loop_devices="ext4" in args.fs)

    started = time.monotonic()
    # One thread per file system: the work is in the child processes.
    file_systems = args.fs.split(",")
    results = {fs: ([], []) for fs in file_systems}

    def one(fs):
        try:
            run_file_system(fs, os.path.abspath(args.runner), args.calls.split(","), *results[fs])
        except BaseException:
            crashlib.STOP.set()  # the other file system's loop ends too, and unmounts
            raise

    try:
        with concurrent.futures.ThreadPoolExecutor(len(file_systems)) as pool:
            for done in [pool.submit(one, fs) for fs in file_systems]:
                done.result()
    except crashlib.Stopped as stopped:
        print(f"FAIL: {stopped}")
        return 1
    rows = [row for fs in file_systems for row in results[fs][0]]
    failures = [failure for fs in file_systems for failure in results[fs][1]]
    if not rows:
        failures.append("no kill point was reached")
    return crashlib.report(table(rows), args.table,
                           f"{sum(r[2] for r in rows)} kill points in "
                           f"{time.monotonic() - started:.0f} s", failures)


if __name__ == "__main__":
    sys.exit(main())
