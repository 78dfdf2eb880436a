"""The person's own Vessaro as scripts/run.sh sees it: where its data folder and single-instance
socket are, whether a copy already runs, and the lines run.sh prints about it (the session
commands, show control with its key, the presenter page's pairing).

The folders follow the program's own rules: the data folder is $XDG_DATA_HOME/Vessaro (else
~/.local/share/Vessaro); the socket and its mark lie in $XDG_RUNTIME_DIR when that is a private
folder of this user, else in $XDG_CACHE_HOME/vessaro (else ~/.cache/vessaro).
"""

import fcntl
import json
import os
import shlex
import stat
import struct
import subprocess

# Variables that tie a process to the desktop it shows on. Only these come from a private
# virtual desktop; everything else (home, data, config, runtime folder) stays the person's own.
DESKTOP_VARIABLES = ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_SESSION_TYPE", "QT_QPA_PLATFORM",
                     "QT_ACCESSIBILITY", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "NO_AT_BRIDGE")
# sockaddr_un's path, less its terminating zero.
LONGEST_SOCKET_PATH = 107
# A lock file far larger than this is not the show services' own.
LOCK_READ_LIMIT = 4096


def data_dir(env):
    data_home = env.get("XDG_DATA_HOME") or os.path.join(env["HOME"], ".local", "share")
    return os.path.join(data_home, "Vessaro")


def on_display(own_env, desktop_env):
    """The person's environment, shown on the desktop of `desktop_env`."""
    env = dict(own_env)
    env.pop("WAYLAND_DISPLAY", None)
    for name in DESKTOP_VARIABLES:
        if name in desktop_env:
            env[name] = desktop_env[name]
    return env


def _private_folder_of_mine(path):
    try:
        info = os.lstat(path)
    except OSError:
        return False
    return (stat.S_ISDIR(info.st_mode) and info.st_uid == os.getuid()
            and stat.S_IMODE(info.st_mode) == 0o700)


def runtime_folder(env):
    """The folder of the single-instance socket for `env`."""
    socket_name = f"vessaro-{os.getuid()}.sock"
    session = env.get("XDG_RUNTIME_DIR", "")
    if (session.startswith("/") and _private_folder_of_mine(session)
            and len(session) + 1 + len(socket_name) <= LONGEST_SOCKET_PATH):
        return session
    cache = env.get("XDG_CACHE_HOME", "")
    if not cache.startswith("/"):
        cache = os.path.join(env.get("HOME", "/"), ".cache")
    return os.path.join(cache, "vessaro")


def running_copy(env):
    """The process id of the Vessaro of this user that `env` reaches, or None: the holder of the
    lock on the mark file beside its socket (the kernel drops the lock when the copy ends)."""
    mark = os.path.join(runtime_folder(env), f"vessaro-{os.getuid()}.pid")
    try:
        fd = os.open(mark, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError:
        return None
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            return None
        # struct flock: l_type, l_whence, l_start, l_len, l_pid
        form = "hhqqi"
        answer = fcntl.fcntl(fd, fcntl.F_GETLK, struct.pack(form, fcntl.F_WRLCK, 0, 0, 0, 0))
        kind, _, _, _, pid = struct.unpack(form, answer[:struct.calcsize(form)])
    except OSError:
        return None
    finally:
        os.close(fd)
    return pid if kind != fcntl.F_UNLCK and pid > 0 else None


def resources_of(program):
    share = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(program))),
                         "share", "vessaro")
    return (os.path.join(share, "node", "bin", "node"),
            os.path.join(share, "app", "scripts", "launch.mjs"))


def session_commands(program, env):
    """The two commands that set the session Live and Standby, each a line to paste as it is."""
    node, script = resources_of(program)
    prefix = (f"HALVEXO_DATA_DIR={shlex.quote(data_dir(env))} {shlex.quote(node)} "
              f"{shlex.quote(script)} session")
    return [f"{prefix} live", f"{prefix} standby"]


def show_control_with_key(env, port):
    """http://127.0.0.1:<port>/#key=<secret> from the show services' lock file when it names
    that port, else None. The lock is read as the show services read it: never through a link,
    never blocking on something that is not a file."""
    path = os.path.join(data_dir(env), "launcher.lock")
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError:
        return None
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            return None
        text = os.read(fd, LOCK_READ_LIMIT)
    except OSError:
        return None
    finally:
        os.close(fd)
    try:
        lock = json.loads(text.decode("latin-1"))
        secret, locked_port = lock["secret"], int(lock["port"])
    except (ValueError, KeyError, TypeError):
        return None
    if locked_port != port or not isinstance(secret, str) or not secret.isprintable():
        return None
    return f"http://127.0.0.1:{port}/#key={secret}"


def pairing(program, env, limit=15):
    """What the show services' `pairing` command prints (the presenter page's address with its
    key and a QR code), or None when it fails, is missing or takes too long."""
    node, script = resources_of(program)
    try:
        done = subprocess.run([node, script, "pairing"], env=dict(env, HALVEXO_DATA_DIR=data_dir(env)),
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=limit, start_new_session=True)
    except (OSError, subprocess.TimeoutExpired):
        return None
    said = done.stdout.rstrip()
    return said if done.returncode == 0 and said else None
