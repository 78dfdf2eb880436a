#!/usr/bin/python3
"""The first hour of a newcomer: a fresh Debian 12 root (debootstrap, minbase) with nothing but
git, a clone of this repository, and the README's first steps as they are written.

  - install-deps.sh on the root without python3: as a user without sudo, and with the package
    manager's lock held (it says who holds it and gives up after its limit);
  - scripts/run.sh without a display, as root: the lock held for its first seconds, then the
    packages, the build and the program; the printed session command pasted as it is;
    `vessaro --quit` from another shell (refused while live, accepted on Standby);
  - the data folder, the log and the kept port still there after the script ended, and the
    same port after a second run;
  - Ctrl-C pressed more than once, live and on Standby (ctrl_c_check.py, inside the root);
  - install-deps.sh as a user whom sudo refuses, asked on a terminal.

Every step prints how long it took; the first run's steps are the figures the README gives.

Usage: newcomer_test.py SOURCE WORK   (SOURCE: a git checkout; its HEAD is what is cloned)
Needs root, debootstrap and the Debian mirror; skipped without them (failed where CI=true).
"""

import fcntl
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))

from output_lines import OutputLines  # noqa: E402
from skipping import cannot_run  # noqa: E402

PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
CLONE = "/root/vessaro"
DATA = "/root/.local/share/Vessaro"
USER = "newcomer"
LOCK = "/var/lib/dpkg/lock-frontend"
# The build inside the root shares the machine: at most 8 compilers at once.
BUILD_JOBS = {"CMAKE_BUILD_PARALLEL_LEVEL": "8"}


def mirror():
    """The Debian mirror the host's apt sources name (deb822 or one-line form)."""
    for path in ("/etc/apt/sources.list.d/debian.sources", "/etc/apt/sources.list"):
        try:
            text = open(path).read()
        except OSError:
            continue
        found = re.search(r"^URIs:\s*(\S+)", text, re.M) or re.search(
            r"^deb\s+(?:\[[^]]*\]\s+)?(\S+)\s+bookworm\s", text, re.M)
        if found:
            return found.group(1)
    return "http://deb.debian.org/debian"


class Root:
    """A Debian root, entered through a mount namespace of its own each time (proc, dev and sys
    mounted there, gone with the namespace), with a login's plain environment."""

    def __init__(self, path):
        self.path = path

    def command(self, argv, user=None, env=None):
        inner = ["env", "-i", f"PATH={PATH}", "LANG=C.UTF-8", "TERM=dumb"]
        if user:
            inner = ["runuser", "-u", user, "--", *inner, f"HOME=/home/{user}", f"USER={user}"]
        else:
            inner += ["HOME=/root", "USER=root"]
        inner += [f"{name}={value}" for name, value in (env or {}).items()]
        mounts = ('mount -t proc proc "$0/proc" && mount --rbind /dev "$0/dev" && '
                  'mount -t sysfs sys "$0/sys" && exec chroot "$0" "$@"')
        return ["unshare", "--mount", "--propagation", "private", "--", "sh", "-c", mounts,
                self.path, *inner, *argv]

    def run(self, argv, user=None, env=None, limit=600, check=True):
        done = subprocess.run(self.command(argv, user, env), stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=limit)
        if check and done.returncode != 0:
            raise AssertionError(f"{argv} ended with {done.returncode}:\n{done.stdout}\n"
                                 f"{done.stderr}")
        return done

    def shell(self, line, **kwargs):
        return self.run(["bash", "-c", line], **kwargs)

    def file(self, path):
        return os.path.join(self.path, path.lstrip("/"))

    def leftovers(self):
        """Processes whose root is this one."""
        found = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    if os.readlink(f"/proc/{entry}/root") == self.path:
                        found.append(int(entry))
                except OSError:
                    pass
        return found

    def end_leftovers(self):
        for pid in self.leftovers():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


class Stamped(OutputLines):
    """A process in the root whose output is kept line by line with the time it came."""

    def __init__(self, root, argv, began, env=None):
        super().__init__(subprocess.Popen(root.command(argv, env=env), stdin=subprocess.DEVNULL,
                                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                          text=True, start_new_session=True), began)


class HeldLock:
    """Holds the package manager's front lock from outside the root, as an update would, for
    `seconds` or until the `with` block ends, whichever comes first; let go exactly once."""

    def __init__(self, root, seconds):
        self._fd = os.open(root.file(LOCK), os.O_RDWR | os.O_CREAT, 0o640)
        fcntl.lockf(self._fd, fcntl.LOCK_EX)
        self._guard = threading.Lock()
        self._timer = threading.Timer(seconds, self.release)
        self._timer.start()

    def release(self):
        with self._guard:
            if self._fd is not None:
                os.close(self._fd)
                self._fd = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self._timer.cancel()
        self.release()


def printed_command(runner, word):
    return next(line for line in runner.lines
                if "launch.mjs" in line and line.endswith(f" session {word}"))


def port_of(runner):
    _, line = runner.wait_for("Show control: ", 10)
    return int(re.search(r":(\d+)/", line).group(1))


class Steps:
    def __init__(self):
        self.began = time.monotonic()
        self.last = self.began
        self.figures = []

    def done(self, what):
        now = time.monotonic()
        self.figures.append((what, now - self.last))
        print(f"[{now - self.began:6.1f} s] {what}: {now - self.last:.1f} s", flush=True)
        self.last = now


def fresh_root(work, steps):
    root = Root(os.path.join(work, "root"))
    shutil.rmtree(root.path, ignore_errors=True)
    os.makedirs(work, exist_ok=True)
    made = subprocess.run(["debootstrap", "--variant=minbase", "bookworm", root.path, mirror()],
                          capture_output=True, text=True, timeout=1200)
    assert made.returncode == 0, f"debootstrap failed:\n{made.stdout[-3000:]}\n{made.stderr}"
    shutil.copy("/etc/resolv.conf", root.file("/etc/resolv.conf"))
    steps.done("debootstrap --variant=minbase bookworm")
    root.shell("apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "
               "--no-install-recommends git ca-certificates", limit=900)
    assert not os.path.exists(root.file("/usr/bin/python3")), "python3 came with git"
    steps.done("git installed in the root")
    return root


def clone(source, root, steps):
    bare = root.file("/srv/vessaro.git")
    subprocess.run(["git", "clone", "-q", "--bare", source, bare], check=True)
    root.run(["git", "clone", "-q", "/srv/vessaro.git", CLONE])
    root.run(["useradd", "-m", "-s", "/bin/bash", USER])
    # git refuses a user's clone of a repository that root owns; the user gets one of their own.
    root.run(["git", "clone", "-q", "/srv/vessaro.git", f"/home/{USER}/vessaro"])
    root.run(["chown", "-R", f"{USER}:{USER}", f"/home/{USER}/vessaro"])
    steps.done("cloned, as root and as a user")


def install_deps_before_python(root, steps):
    """A user without sudo, and the lock held: both before anything is installed."""
    said = root.run(["bash", f"/home/{USER}/vessaro/scripts/install-deps.sh", "--run"], user=USER,
                    check=False)
    assert said.returncode == 1, said
    assert "sudo is not installed" in said.stderr and "As root, run: apt-get install" in said.stderr, said
    assert "command not found" not in said.stderr, said

    with HeldLock(root, 30):
        said = root.run(["bash", f"{CLONE}/scripts/install-deps.sh", "--run"],
                        env={"VESSARO_APT_WAIT": "4"}, check=False)
    out = said.stdout + said.stderr
    assert said.returncode == 1, out
    assert re.search(rf"Waiting for the package manager: python3 \(process {os.getpid()}\) "
                     rf"holds {LOCK}", out), out
    assert "still busy after 4 s" in out, out
    assert "command not found" not in out and "No such file" not in out, out

    for argv, status, words in ((["sh", f"{CLONE}/scripts/run.sh"], 2, "needs bash"),
                                (["sh", f"{CLONE}/scripts/install-deps.sh"], 2, "needs bash"),
                                ([f"{CLONE}/scripts/run.sh", "--help"], 0, "Usage: scripts/run.sh")):
        said = root.run(argv, check=False)
        assert said.returncode == status and words in said.stdout + said.stderr, (argv, said)
    assert not os.path.exists(root.file("/usr/bin/cmake")), "--help installed something"
    steps.done("install-deps.sh without sudo and with the lock held; sh and --help")


def first_run(root, steps):
    """run.sh as the README says, the lock held by another program for its first seconds."""
    with HeldLock(root, 8):
        runner = Stamped(root, ["bash", "-c", f"cd {CLONE} && scripts/run.sh"], steps.last,
                         env=BUILD_JOBS)
        for mark, what in (("== 2/3", "packages (apt-get update and install)"),
                           ("== 3/3", "configure"),
                           ("Virtual desktop on display", "build"),
                           ("Running. Press Ctrl-C", "desktop, start, show services, picture")):
            runner.wait_for(mark, 1800)
            steps.done(f"first run.sh: {what}")
    text = runner.text()
    installed = re.search(r"(\d+) newly installed", text)
    print(f"  packages installed by the first run: {installed.group(1) if installed else '?'}",
          flush=True)
    assert "Waiting for the package manager: python3" in text, text
    # Nothing in the shown configure or build that reads like a fault to a newcomer.
    assert not re.search(r"Could NOT find|warning:", text), text
    assert f"The log is {DATA}/app.log" in text, text
    port = port_of(runner)
    assert "#key=" in text and "Open Show Control" not in text, text

    live = printed_command(runner, "live")
    said = root.shell(live)
    assert said.stdout.strip() == "The session is live.", said
    program = f"{CLONE}/build/default/stage/bin/vessaro"
    refused = root.run([program, "--quit"], check=False)
    assert refused.returncode == 1, refused
    root.shell(printed_command(runner, "standby"))
    quit = root.run([program, "--quit"], check=False, limit=60)
    assert quit.returncode == 0, quit
    assert runner.finish() == 0, runner.text()
    assert runner.lines[-1] == "Vessaro ended with status 0.", runner.text()
    steps.done("first run.sh: session pasted, quit from another shell")
    # The package's set, after run.sh's, lacks only CPack's `file`.
    said = root.run(["bash", f"{CLONE}/scripts/install-deps.sh", "--package"])
    assert "Missing Debian packages: file\n" in said.stdout, said
    assert root.run(["bash", f"{CLONE}/scripts/install-deps.sh", "--package"]).stdout == ""
    steps.done("install-deps.sh --package")
    return port


def kept(root, port):
    for name in ("app.log", "show-control.port"):
        assert os.path.isfile(root.file(f"{DATA}/{name}")), f"{name} is gone"
    assert open(root.file(f"{DATA}/show-control.port")).read().strip() == str(port)


def second_run(root, port, steps):
    log_size = os.path.getsize(root.file(f"{DATA}/app.log"))
    runner = Stamped(root, ["bash", "-c", f"cd {CLONE} && scripts/run.sh"], time.monotonic())
    runner.wait_for("Running. Press Ctrl-C", 300)
    assert port_of(runner) == port, runner.text()
    # A third run while this one is up starts no second copy, and says why.
    third = root.shell(f"cd {CLONE} && scripts/run.sh", check=False, limit=300)
    assert third.returncode == 1, third
    assert re.search(r"Vessaro already runs for you \(process \d+\)", third.stderr), third
    quit = root.run([f"{CLONE}/build/default/stage/bin/vessaro", "--quit"], check=False)
    assert quit.returncode == 0, quit
    assert runner.finish() == 0, runner.text()
    kept(root, port)
    assert os.path.getsize(root.file(f"{DATA}/app.log")) > log_size
    steps.done("second run.sh (same port; a third one refused), quit from another shell")


def refused_by_sudo(root, steps):
    """A user with a password whom sudoers does not name, on a terminal: one try, then the one
    line of advice."""
    root.shell("DEBIAN_FRONTEND=noninteractive apt-get install -y -q sudo && "
               f"echo '{USER}:first-hour' | chpasswd")
    argv = root.command(["bash", f"/home/{USER}/vessaro/scripts/install-deps.sh", "--test"], user=USER)
    pid, terminal = pty.fork()
    if pid == 0:
        os.execvp(argv[0], argv)
    output = b""
    deadline = time.monotonic() + 60
    answered = 0
    while time.monotonic() < deadline:
        ready, _, _ = select.select([terminal], [], [], 1)
        if not ready:
            continue
        try:
            chunk = os.read(terminal, 4096)
        except OSError:
            break
        if not chunk:
            break
        output += chunk
        if output.count(b"password for") > answered:
            answered += 1
            os.write(terminal, b"first-hour\n")
    _, status = os.waitpid(pid, 0)
    text = output.decode(errors="replace")
    assert os.waitstatus_to_exitcode(status) == 1, text
    # sudo refuses a user whom no rule names, before or after the password (by version).
    assert answered <= 1 and re.search(r"not in the sudoers file|may not run sudo", text), text
    assert "sudo cannot be used here" in text and "As root, run: apt-get install" in text, text
    # Without a terminal it does not ask at all.
    said = root.run(["bash", f"/home/{USER}/vessaro/scripts/install-deps.sh", "--test"], user=USER, check=False)
    assert said.returncode == 1 and "no terminal to ask on" in said.stderr, said
    steps.done("install-deps.sh refused by sudo")


def main(arguments):
    if len(arguments) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    source, work = (os.path.abspath(argument) for argument in arguments)
    if os.geteuid() != 0:
        return cannot_run("the newcomer's test makes a Debian root and needs root")
    for tool in ("debootstrap", "unshare", "git"):
        if shutil.which(tool) is None:
            return cannot_run(f"{tool} is not installed (scripts/install-deps.sh)")
    steps = Steps()
    root = None
    try:
        root = fresh_root(os.path.join(work, "newcomer"), steps)
        clone(source, root, steps)
        install_deps_before_python(root, steps)
        port = first_run(root, steps)
        kept(root, port)
        second_run(root, port, steps)
        checked = root.run(["/usr/bin/python3", f"{CLONE}/tests/newcomer/ctrl_c_check.py", CLONE],
                           limit=600, check=False)
        assert checked.returncode == 0, checked.stdout + checked.stderr
        print(checked.stdout, end="", flush=True)
        kept(root, port)
        steps.done("Ctrl-C, live and 10 times on Standby")
        refused_by_sudo(root, steps)
    finally:
        if root is not None:
            root.end_leftovers()
            shutil.rmtree(root.path, ignore_errors=True)
    first = sum(seconds for what, seconds in steps.figures if what.startswith("first run.sh"))
    print(f"passed in {time.monotonic() - steps.began:.0f} s; the first run.sh took {first:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
