"""What the import's crash and power-cut tests share: real file systems in a private mount
namespace, the two trees an import goes between, and the checks made after each cut."""

import fcntl
import functools
import hashlib
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading

SKIP = 77

# With this seed, ext4 lists the staging folder as "committed", "old", "names", "new": a
# clean-up that removes it in listing order drops the commit mark first, then the replaced
# entries while the journal still names them. (tmpfs lists newest first: names before old.)
EXT4_HASH_SEED = "3aa66b1c-3dba-4eae-a780-bcaffd300313"

STAMP = "2026-01-01T10-00-00Z"
SECOND_STAMP = "2026-01-01T11-00-00Z"
STAGING = ".vessaro-import"
BACKUP_PREFIX = "Vessaro backup "
# The calls by which the import undoes and removes what it made: its swap's renames and its
# clean-up (also when cancelled), and the launch's recovery.
CLEAN_UP_CALLS = ["rename", "renameat", "renameat2", "unlink", "unlinkat", "rmdir"]
# Where an import is cancelled: during its backup, and once its copy has begun.
CANCEL_IN = ["backup", "copy"]


def unavailable(message):
    """A missing tool skips the test on a developer's machine; in CI it is a failure."""
    if os.environ.get("CI") == "true":
        print(f"FAIL: {message} (CI=true, so this is not skipped)")
        sys.exit(1)
    print(f"SKIP: {message}")
    sys.exit(SKIP)


def enter_private_namespace():
    """Runs the rest of the script in a mount namespace of its own, so that no mount outlives
    it or is seen by anything else."""
    if os.environ.get("VESSARO_CRASH_NS") == "1":
        return
    if os.geteuid() != 0:
        unavailable("mounting file systems needs root")
    if not shutil.which("unshare"):
        unavailable("unshare is not installed")
    env = dict(os.environ, VESSARO_CRASH_NS="1")
    argv = ["unshare", "-m", "--propagation", "private", "--", sys.executable, *sys.argv]
    probe = subprocess.run(["unshare", "-m", "--propagation", "private", "true"],
                           capture_output=True, text=True)
    if probe.returncode != 0:
        unavailable(f"no private mount namespace here: {probe.stderr.strip()}")
    os.execvpe("unshare", argv, env)


def said(done):
    return " ".join((done.stdout + done.stderr).split())[:400]


# EXT4_IOC_SHUTDOWN's flags: EXT4_GOING_FLAGS_LOGFLUSH writes the journal first (everything
# the file system had recorded of names survives, dirty data does not); NOLOGFLUSH writes
# nothing more (only what was synced, or committed by the journal's timer, survives).
LOGFLUSH = 1
NOLOGFLUSH = 2


def cut_power(mount, how=LOGFLUSH):
    """EXT4_IOC_SHUTDOWN: nothing reaches the disk after it, as in a power cut."""
    fd = os.open(mount, os.O_RDONLY | os.O_DIRECTORY)
    try:
        fcntl.ioctl(fd, 0x8004587D, struct.pack("I", how))
    finally:
        os.close(fd)


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, **kwargs)


def must(argv):
    done = run(argv)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(argv)}: {done.stderr.strip()}")
    return done.stdout.strip()


class Stopped(Exception):
    pass


# Set by SIGTERM or SIGINT: every loop of cuts ends at its next point, undoing its mounts.
STOP = threading.Event()


def stop_on_signals():
    for number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(number, lambda *_: STOP.set())


def check_stop():
    if STOP.is_set():
        raise Stopped("stopped by a signal")


def start(loop_devices=True):
    """What each crash test does first: into a private mount namespace, a stop on SIGTERM and
    SIGINT, the leftovers of killed runs swept away, and a skip when strace (or, when asked,
    loop devices) is missing."""
    enter_private_namespace()
    stop_on_signals()
    sweep_stale_workdirs()
    if not shutil.which("strace"):
        unavailable("strace is not installed")
    if loop_devices and not os.path.exists("/dev/loop-control"):
        unavailable("no loop devices (/dev/loop-control is missing)")


def report(text, table_file, summary, failures):
    """Prints the table of results (and writes it to `table_file`, when given), the summary
    line and the first forty failures. Answers the exit status: 1 when anything failed."""
    print(text)
    if table_file:
        with open(table_file, "w") as f:
            f.write(text + "\n")
    print(summary)
    for failure in failures[:40]:
        print("FAIL:", failure)
    if len(failures) > 40:
        print(f"… and {len(failures) - 40} more failures")
    return 1 if failures else 0


# The import under strace: its calls of given kinds counted, or a signal injected at one.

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
    done = run(trace + ["-c", "--"] + argv)
    counts = {}
    with open(report) as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 5 and fields[-1] in kinds and fields[3].isdigit():
                counts[fields[-1]] = int(fields[3])
    return done, counts


def count_calls(scene, kinds):
    """How often one whole import (cancelled, for a scene that cancels it) makes each kind of
    call."""
    scene.reset()
    done, counts = counted(scene, scene.import_argv(), kinds)
    expected = "cancelled" if scene.cancel_in else "complete"
    if not done.stdout.startswith(expected):
        raise RuntimeError(f"the import does not end {expected} untouched: {said(done)}")
    return counts


def killed(scene, argv, kind, n):
    """Runs argv killed at its n-th `kind` call. Returns what became of it."""
    for attempt in range(2):
        done = run(strace([kind], (kind, n, "signal=SIGKILL")) + ["--"] + argv, timeout=120)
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
    return f"failed ({done.returncode}: {said(done)[:200]})"


WORKDIR_PREFIX = "vessaro-crash-"


def sweep_stale_workdirs():
    """Removes what a run that was killed outright left in the temporary folder. (Its mounts
    went with its mount namespace, and its loop devices with them: they clear themselves.)"""
    temp = tempfile.gettempdir()
    for name in os.listdir(temp):
        if not name.startswith(WORKDIR_PREFIX):
            continue
        pid = name[len(WORKDIR_PREFIX):].split("-")[0]
        if pid.isdigit() and not os.path.exists(f"/proc/{pid}"):
            shutil.rmtree(os.path.join(temp, name), ignore_errors=True)


class FileSystem:
    """A fresh file system of one kind mounted at a private folder: ext4 on a loop device
    (with the fixed hash seed) or tmpfs. Everything is undone on exit, also on failure."""

    def __init__(self, kind, size_mb=64):
        self.kind = kind
        self.size_mb = size_mb
        self.workdir = tempfile.mkdtemp(prefix=f"{WORKDIR_PREFIX}{os.getpid()}-{kind}-")
        self.mount = os.path.join(self.workdir, "mnt")
        self.image = os.path.join(self.workdir, "image")

    def __enter__(self):
        os.mkdir(self.mount)
        try:
            if self.kind == "tmpfs":
                must(["mount", "-t", "tmpfs", "-o", f"size={self.size_mb}m", "tmpfs", self.mount])
            else:
                self._make_ext4()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _make_ext4(self):
        if not shutil.which("mkfs.ext4"):
            unavailable("mkfs.ext4 is not installed")
        with open(self.image, "wb") as image:
            image.truncate(self.size_mb << 20)
        must(["mkfs.ext4", "-q", "-F", "-E", f"hash_seed={EXT4_HASH_SEED}", self.image])
        mounted = self.mount_ext4()
        if mounted.returncode != 0:
            if "loop" in mounted.stderr:
                shutil.rmtree(self.workdir, ignore_errors=True)
                unavailable(f"no loop device: {mounted.stderr.strip()}")
            raise RuntimeError(f"cannot mount the ext4 image: {mounted.stderr.strip()}")

    def mount_ext4(self):
        # A loop device of mount's own: it detaches itself when the file system is unmounted,
        # or when this namespace ends with the process, however that ends.
        return run(["mount", "-t", "ext4", "-o", "loop", self.image, self.mount])

    def remount(self):
        """After a power cut: the file system as a fresh boot finds it (the journal replayed)."""
        must(["umount", self.mount])
        mounted = self.mount_ext4()
        if mounted.returncode != 0:
            raise RuntimeError(f"cannot mount the ext4 image again: {mounted.stderr.strip()}")

    def __exit__(self, *exc):
        if os.path.ismount(self.mount):
            run(["umount", "-l", self.mount])
        shutil.rmtree(self.workdir, ignore_errors=True)
        return False


def ext4_lists_commit_mark_first(mount):
    """The seed still gives the order this test relies on (mkfs or the kernel could change)."""
    probe = os.path.join(mount, "order-probe")
    os.mkdir(probe)
    for name in ("new", "old"):
        os.mkdir(os.path.join(probe, name))
    for name in ("names", "committed"):
        open(os.path.join(probe, name), "w").close()
    order = os.listdir(probe)
    shutil.rmtree(probe)
    return order.index("committed") < order.index("old") < order.index("names"), order


# --- The two trees -------------------------------------------------------------------------

@functools.lru_cache(maxsize=None)
def _bytes(seed, size):
    return random.Random(seed).randbytes(size)


def _write(root, rel, data):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def make_current_data(data_dir):
    """The data folder before the import: a database, a nested folder, a link, the log, and an
    entry the earlier install does not have."""
    os.makedirs(data_dir)
    _write(data_dir, "show.sqlite", _bytes(1, 300 << 10))
    _write(data_dir, "app.log", b"current log\n")
    _write(data_dir, "presenter-links.json", b'{"links": ["current"]}\n')
    _write(data_dir, "files/a.txt", b"current a\n")
    _write(data_dir, "files/sub/b.bin", _bytes(2, 20 << 10))
    _write(data_dir, "only-here.txt", b"kept through the import\n")
    os.symlink("files/a.txt", os.path.join(data_dir, "latest"))


def make_earlier_install(source):
    """The import source: a larger database, a deeper folder, a link, a hidden file, a folder
    the data folder lacks, and housekeeping that must not be taken."""
    os.makedirs(source)
    _write(source, "show.sqlite", _bytes(3, 1 << 20))
    _write(source, "app.log", b"earlier log\n")
    _write(source, "launcher.log", b"earlier launcher\n")
    _write(source, "presenter-links.json", b'{"links": ["earlier", "second"]}\n')
    _write(source, "files/x.txt", b"earlier x\n")
    _write(source, "files/sub/deeper/y.bin", _bytes(4, 40 << 10))
    _write(source, "media/slide.png", _bytes(5, 8 << 10))
    _write(source, ".hidden", b"hidden\n")
    # A link is copied as a link; one that leads into the data folder would refuse the import.
    os.symlink("/srv/earlier-install/slides", os.path.join(source, "latest"))


SKIPPED = {"launcher.lock", "launcher.log", "backups", "app.log", "show-control.port", STAGING,
           *(f"app.log.{n}" for n in range(1, 6))}


def snapshot(root, leave_out=()):
    """Every entry below root: kind, size, contents and link target."""
    tree = {}
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        if rel_dir == ".":
            dirnames[:] = [d for d in dirnames if d not in leave_out]
            filenames = [f for f in filenames if f not in leave_out]
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            rel = os.path.normpath(os.path.join(rel_dir, name))
            st = os.lstat(path)
            if os.path.islink(path):
                tree[rel] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                tree[rel] = ("dir",)
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    tree[rel] = ("file", st.st_size, hashlib.sha256(f.read()).hexdigest()[:16])
            else:
                tree[rel] = ("other", st.st_mode)
        # os.walk lists links to folders among the folders; they are not descended.
        dirnames[:] = [d for d in dirnames if not os.path.islink(os.path.join(dirpath, d))]
    return tree


def imported(before, source_tree):
    """The data folder an import of the source makes from `before`."""
    taken = {rel.split(os.sep)[0] for rel in source_tree} - SKIPPED
    after = {rel: v for rel, v in before.items() if rel.split(os.sep)[0] not in taken}
    after.update({rel: v for rel, v in source_tree.items() if rel.split(os.sep)[0] in taken})
    return after


def difference(actual, expected, limit=4):
    lines = []
    for rel in sorted(set(actual) | set(expected)):
        if actual.get(rel) != expected.get(rel):
            lines.append(f"{rel}: {actual.get(rel, 'missing')} (expected {expected.get(rel, 'missing')})")
    more = f" … and {len(lines) - limit} more" if len(lines) > limit else ""
    return "; ".join(lines[:limit]) + more


class Scene:
    """One import's world on a mounted file system: the Application Support folder holding
    the data folder and its backups, and the earlier install beside it."""

    def __init__(self, mount, runner, import_flags=(), cancel_in=None):
        self.mount = mount
        self.runner = runner
        self.import_flags = list(import_flags)
        # The first import of each point is cancelled in this step ("backup" or "copy").
        self.cancel_in = cancel_in
        self.app_support = os.path.join(mount, "support")
        self.data_dir = os.path.join(self.app_support, "Vessaro")
        self.source = os.path.join(mount, "earlier")

    def reset(self):
        for name in os.listdir(self.mount):
            if name != "lost+found":
                path = os.path.join(self.mount, name)
                shutil.rmtree(path) if os.path.isdir(path) and not os.path.islink(path) else os.unlink(path)
        os.makedirs(self.app_support)
        make_current_data(self.data_dir)
        make_earlier_install(self.source)
        # What the test made is on disk before the import starts: only the import's own
        # writes are at stake in a power cut.
        fd = os.open(self.mount, os.O_RDONLY)
        try:
            os.syncfs(fd) if hasattr(os, "syncfs") else os.sync()
        finally:
            os.close(fd)
        self.old = snapshot(self.data_dir)
        self.source_tree = snapshot(self.source)
        self.new = imported(self.old, self.source_tree)

    def import_argv(self, stamp=STAMP, cancelled=True):
        cancel = ["--cancel-in", self.cancel_in] if self.cancel_in and cancelled else []
        return [self.runner, *self.import_flags, *cancel, "import", self.source, self.data_dir,
                self.app_support, stamp]

    def recover_argv(self):
        """What a launch does: the recovery before the show services start, then the removal
        of the leftovers."""
        return [self.runner, "launch", self.data_dir, self.app_support]

    def check_after_cut(self):
        """After a cut and the launch recovery: the data folder is exactly the old or the new
        tree, a backup under its final name is whole, nothing of the import is left over, and a
        second import goes through. Returns (state, problems)."""
        problems = []
        recovered = run(self.recover_argv(), timeout=60)
        if recovered.returncode != 0:
            problems.append(f"launch recovery failed: {said(recovered)}")
        data = snapshot(self.data_dir, leave_out=(STAGING,))
        if data == self.old:
            state = "old"
        elif data == self.new:
            state = "new"
        else:
            state = "mixed"
            problems.append("data folder is neither the old nor the new tree: "
                            f"{difference(data, self.new)} / against old: {difference(data, self.old)}")
        if self.cancel_in and state != "old":
            problems.append("a cancelled import changed the data folder")
        problems += self.check_backups({STAMP: self.old})
        problems += self.leftovers("after the launch recovery")

        second = run(self.import_argv(SECOND_STAMP, cancelled=False), timeout=60)
        if second.returncode != 0:
            problems.append(f"second import failed: {said(second)}")
        else:
            after = snapshot(self.data_dir, leave_out=(STAGING,))
            if after != self.new:
                problems.append(f"second import left {difference(after, self.new)}")
            problems += self.check_backups({STAMP: self.old, SECOND_STAMP: data})
            problems += self.leftovers("after the second import")
        if snapshot(self.source) != self.source_tree:
            problems.append("the import source changed")
        return state, problems

    def check_backups(self, expected_by_stamp):
        """Every folder under a final backup name is whole. (A cancelled import keeps the
        backup it finished; it is the person's.)"""
        problems = []
        for name in sorted(os.listdir(self.app_support)):
            if not name.startswith(BACKUP_PREFIX):
                continue
            stamp = name[len(BACKUP_PREFIX):]
            tree = snapshot(os.path.join(self.app_support, name))
            expected = expected_by_stamp.get(stamp)
            if expected is None:
                problems.append(f"unexpected backup {name!r}")
            elif tree != expected:
                problems.append(f"backup {name!r} is not whole: {difference(tree, expected)}")
        return problems

    def leftovers(self, when):
        extra = [n for n in os.listdir(self.app_support)
                 if n != "Vessaro" and not n.startswith(BACKUP_PREFIX)]
        extra += [os.path.join("Vessaro", n) for n in os.listdir(self.data_dir)
                  if n.startswith(STAGING)]
        return [f"left over {when}: {', '.join(sorted(extra))}"] if extra else []
