#!/usr/bin/env python3
"""The import killed at every file-system call it makes, in turn, on ext4 and on tmpfs.

For each kind of call, the calls of one whole import are counted first; then for every N the
import is started afresh and killed (SIGKILL, injected by strace) at its N-th call of that
kind. After each kill, the launch recovery runs, then a second import; the data folder must be
exactly the old or exactly the new tree, every backup under its final name whole, nothing of
the import left over, and the second import must go through.

usage: import_crash_points.py IMPORT_RUNNER [--fs ext4,tmpfs] [--calls a,b] [--table FILE]
"""

import argparse
import concurrent.futures
import os
import shutil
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


def strace(kinds, inject=None):
    argv = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", f"trace={','.join(kinds)}"]
    if inject:
        kind, n, what = inject
        argv += ["-e", f"inject={kind}:{what}:when={n}"]
    return argv


def counted(scene, argv, kinds):
    """Runs argv under strace -c. Returns how it ended and how often it made each kind of call."""
    report = os.path.join(scene.mount, "..", "calls.txt")
    trace = strace(kinds)
    trace[trace.index("/dev/null")] = report
    done = crashlib.run(trace + ["-c", "--"] + argv)
    counts = {}
    with open(report) as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 5 and fields[-1] in kinds and fields[3].isdigit():
                counts[fields[-1]] = int(fields[3])
    return done, counts


def count_calls(scene, kinds):
    """How often one whole import makes each kind of call."""
    scene.reset()
    done, counts = counted(scene, scene.import_argv(), kinds)
    if done.returncode != 0:
        raise RuntimeError(f"the import does not complete untouched: {crashlib.said(done)}")
    return counts


def killed(scene, argv, kind, n):
    """Runs argv killed at its n-th `kind` call. Returns what became of it."""
    for attempt in range(2):
        done = crashlib.run(strace([kind], (kind, n, "signal=SIGKILL")) + ["--"] + argv,
                            timeout=120)
        # Seldom, under heavy load, the tracer ends on a stray signal of its own (SIGHUP seen):
        # that run says nothing about the import, so it is made again once.
        stray = done.returncode < 0 and done.returncode != -9
        if not stray or attempt:
            break
        print(f"{kind} #{n}: the tracer ended on signal {-done.returncode}; once more", flush=True)
        if "import" in argv:
            scene.reset()
    if done.returncode in (-9, 128 + 9):
        return "killed"
    if done.returncode == 0:
        return "finished"  # fewer calls this time than counted
    return f"failed ({done.returncode}: {crashlib.said(done)[:200]})"


def kill_point(scene, kind, n, recovery_kill=None):
    """One import killed at its n-th `kind` call (and, if asked, the launch recovery after it
    killed at its m-th `rkind` call), then checked. Returns (state, problems)."""
    scene.reset()
    outcome = killed(scene, scene.import_argv(), kind, n)
    problems = [] if outcome == "killed" else [f"import not killed at this call: it {outcome}"]
    if recovery_kill:
        rkind, m = recovery_kill
        outcome = killed(scene, scene.recover_argv(), rkind, m)
        if outcome != "killed":
            problems.append(f"recovery not killed at its {rkind} #{m}: it {outcome}")
    state, more = scene.check_after_cut()
    return state, problems + more


def count_recovery_calls(scene, kind, n, kinds):
    """How often the launch recovery after an import killed at its n-th `kind` call makes each
    kind of call."""
    scene.reset()
    killed(scene, scene.import_argv(), kind, n)
    return counted(scene, scene.recover_argv(), kinds)[1]


# Where the import is killed before its launch recovery is killed in turn: in the middle of
# the copies (the recovery removes a partial backup or staged copies), in the middle and at the
# end of the swap (the recovery undoes it or keeps it), and in the middle of the clean-up (the
# recovery finishes it). The recovery is then killed at each call that changes a name or syncs.
RECOVERY_AFTER = {"copy_file_range": "middle", "rename": "middle,last",
                  "renameat": "middle,last", "renameat2": "middle,last", "unlink": "middle",
                  "unlinkat": "middle", "rmdir": "middle"}
RECOVERY_KINDS = ["rename", "renameat", "renameat2", "unlink", "unlinkat", "rmdir", "mkdir",
                  "fsync", "fdatasync", "syncfs"]


def recovery_points(calls, where):
    chosen = {"middle": (calls + 1) // 2, "last": calls}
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
        counts = count_calls(scene, kinds)
        for kind in kinds:
            if counts.get(kind):
                points(kind_of_fs, kind, counts[kind],
                       lambda n: kill_point(scene, kind, n), rows, failures)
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
    crashlib.enter_private_namespace()
    crashlib.stop_on_signals()
    crashlib.sweep_stale_workdirs()
    if not shutil.which("strace"):
        crashlib.unavailable("strace is not installed")
    if not os.path.exists("/dev/loop-control") and "ext4" in args.fs:
        crashlib.unavailable("no loop devices (/dev/loop-control is missing)")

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
    text = table(rows)
    print(text)
    if args.table:
        with open(args.table, "w") as f:
            f.write(text + "\n")
    print(f"{sum(r[2] for r in rows)} kill points in {time.monotonic() - started:.0f} s")
    if not rows:
        print("FAIL: no kill point was reached")
        return 1
    for failure in failures[:40]:
        print("FAIL:", failure)
    if len(failures) > 40:
        print(f"… and {len(failures) - 40} more failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
