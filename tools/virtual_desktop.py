"""A private virtual desktop: an X display, a tray host, a session bus and the accessibility bus.

Used by the end-to-end test and by scripts/run.sh on a machine without a display. Every process
it starts is ended by its id when it stops. When a part cannot be started, DesktopError says
which one and why, with the last lines that part wrote.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time


PANEL_SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
"""


class DesktopError(RuntimeError):
    """A part of the virtual desktop could not be started."""


def wait_for_part(condition, limit, what, alive=None):
    """Waits until condition() holds; `alive` says why waiting is pointless (a part has died)."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if condition():
            return
        if alive is not None:
            alive()
        time.sleep(0.05)
    raise DesktopError(f"timed out after {limit} s waiting for {what}")


def last_lines(path, lines=5):
    try:
        with open(path, "rb") as file:
            text = file.read().decode("utf-8", errors="replace")
    except OSError:
        return ""
    kept = [line for line in text.splitlines() if line.strip()][-lines:]
    return "\n".join("  " + line for line in kept)


def with_private_home(env, home):
    """`env` with HOME and the XDG data, config and cache homes in `home`, so that a program run
    for a test or a picture writes nothing into a real home."""
    env = dict(env)
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_CACHE_HOME=os.path.join(home, "cache"))
    return env


def sni_host_registered(env):
    """Whether a tray host on the session bus of `env` takes StatusNotifierItems."""
    answer = subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.kde.StatusNotifierWatcher",
         "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
         "string:org.kde.StatusNotifierWatcher", "string:IsStatusNotifierHostRegistered"],
        env=env, capture_output=True, text=True,
    )
    return answer.returncode == 0 and "boolean true" in answer.stdout


def name_has_owner(env, name):
    """Whether a name is taken on the session bus of `env`."""
    answer = subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
         "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
        env=env, capture_output=True, text=True)
    return answer.returncode == 0 and "boolean true" in answer.stdout


BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>{kind}</type>
  <listen>unix:path={path}</listen>
  <auth>EXTERNAL</auth>
  {services}
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def start_bus(folder, name, env, kind="session", services=True):
    """Starts a dbus-daemon listening on <folder>/<name> that lets every user in; with
    `services`, the session's installed services start on demand. Returns (address, pid)."""
    config = os.path.join(folder, f"{name}.conf")
    with open(config, "w") as file:
        file.write(BUS_CONFIG.format(
            kind=kind, path=os.path.join(folder, name),
            services="<standard_session_servicedirs/>" if services else ""))
    daemon = subprocess.run(
        ["dbus-daemon", f"--config-file={config}", "--fork", "--print-address=1",
         "--print-pid=1"],
        env=env, capture_output=True, text=True,
    )
    words = daemon.stdout.split()
    if daemon.returncode != 0 or len(words) < 2:
        raise DesktopError(f"the {kind} bus (dbus-daemon) did not start: "
                           f"{daemon.stderr.strip() or daemon.returncode}")
    return words[0], int(words[1])


def processes_using(folder):
    """Live processes other than this one whose environment names something in `folder`: what
    a bus started on demand for the desktop, out of reach of any process group."""
    wanted = ("=" + folder + "/").encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as file:
                environment = file.read()
            with open(f"/proc/{entry}/stat", "rb") as file:
                state = file.read().rsplit(b")", 1)[1].split()[0]
        except OSError:
            continue
        if wanted in environment and state != b"Z":
            found.append(int(entry))
    return found


class OwnedProcesses:
    """Tear-down shared by the desktops: their processes (each in its own group), the buses
    they started, whatever those buses started, and their scratch folder."""

    def _crash(self, process):
        """Ends one of the processes at once, as a crash would, and forgets it."""
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()
        self.processes.remove(process)

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for process in reversed(self.processes):
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                process.wait()
        self.processes = []
        for pid in self._bus_pids:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        self._bus_pids = []
        if self.folder:
            for pid in processes_using(self.folder):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


class VirtualDesktop(OwnedProcesses):
    """`tray` is the tray host started with the desktop: "trayer" (XEmbed), "xfce4-panel"
    (StatusNotifierItem and XEmbed), "plasmashell" (KDE Plasma's panel) or None (start one later with start_tray). `panel` is
    trayer's panel colour as 0xRRGGBB, or None for its default look."""

    def __init__(self, width=1280, height=800, tray="trayer", panel=None):
        self.size = f"{width}x{height}x24"
        self.display = None
        self.folder = None
        self.processes = []
        self.env = None
        self._bus_pids = []
        self.tray = tray
        self.panel = panel
        self.tray_process = None

    def _start(self, name, command, env=None, **kwargs):
        """Starts one part; its output goes to a file in the desktop's folder, for errors."""
        output = os.path.join(self.folder, f"{name}.out")
        with open(output, "wb") as sink:
            process = subprocess.Popen(
                command,
                env=env or self.env,
                stdin=subprocess.DEVNULL,
                stdout=sink,
                stderr=subprocess.STDOUT,
                start_new_session=True,
                **kwargs,
            )
        process.part = name
        process.output = output
        self.processes.append(process)
        return process

    def _check_alive(self, process, role):
        status = process.poll()
        if status is None:
            return
        said = last_lines(process.output)
        raise DesktopError(
            f"{role} ({process.args[0]}) ended with status {status} while starting"
            + (f":\n{said}" if said else "")
        )

    def start(self):
        self.folder = tempfile.mkdtemp(prefix="vessaro-desktop-")
        env = dict(os.environ)
        env.update(
            XDG_RUNTIME_DIR=os.path.join(self.folder, "runtime"),
            XDG_SESSION_TYPE="x11",
            QT_QPA_PLATFORM="xcb",
            QT_ACCESSIBILITY="1",
            QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
            NO_AT_BRIDGE="0",
        )
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("DISPLAY", None)
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        # The panel's settings daemon is started by the bus: it must find the private folders.
        # The home is private too: a desktop shell writes its state there.
        for name in ("HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"):
            env[name] = os.path.join(self.folder, name.lower())
            os.makedirs(env[name], mode=0o700)
        self.env = env
        try:
            for tool in ("Xvfb", "xdpyinfo", "dbus-daemon", self.tray or "xdotool", "xdotool"):
                if shutil.which(tool) is None:
                    raise DesktopError(f"{tool} is not installed (scripts/install-deps.sh)")
            self._start_all()
        except BaseException:
            self.stop()
            raise
        return self

    def _start_display(self):
        """Starts Xvfb on a display number it picks itself and reports once it listens.

        -noreset: without it the server resets when its last client leaves (the readiness
        probe), and a client connecting in that moment fails with "cannot open display".
        -displayfd: the server takes a free number itself, so two desktops starting at once
        cannot race for one, and it writes the number only once it accepts connections.
        """
        reader, writer = os.pipe()
        try:
            server = self._start(
                "xvfb",
                ["Xvfb", "-displayfd", str(writer), "-screen", "0", self.size, "-nolisten",
                 "tcp", "-noreset"],
                pass_fds=(writer,),
            )
        finally:
            os.close(writer)
        number = b""
        deadline = time.monotonic() + 15
        try:
            os.set_blocking(reader, False)
            while not number.endswith(b"\n"):
                self._check_alive(server, "the X server")
                if time.monotonic() > deadline:
                    raise DesktopError("timed out after 15 s waiting for the X server to listen")
                try:
                    chunk = os.read(reader, 16)
                except BlockingIOError:
                    time.sleep(0.02)
                    continue
                if not chunk:
                    server.wait(timeout=5)
                    self._check_alive(server, "the X server")
                    raise DesktopError("the X server closed its display pipe without a number")
                number += chunk
        finally:
            os.close(reader)
        self.display = f":{int(number)}"
        self.env["DISPLAY"] = self.display
        probe = subprocess.run(["xdpyinfo", "-display", self.display],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if probe.returncode != 0:
            raise DesktopError(f"the X display {self.display} does not answer: "
                               f"{probe.stderr.strip()}")

    def _start_bus(self):
        address, pid = start_bus(self.folder, "bus", self.env)
        self._bus_pids.append(pid)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def _start_all(self):
        self._start_display()
        self._start_bus()
        if os.path.exists("/usr/libexec/at-spi-bus-launcher"):
            self._start("at-spi", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        if self.tray:
            self.start_tray(self.tray, self.panel)

    def start_tray(self, tray="trayer", panel=None):
        """Starts a tray host and waits until it runs."""
        if tray == "plasmashell":
            self._start_plasma()
            return
        if tray == "xfce4-panel":
            self._write_panel_settings()
            process = self.tray_process = self._start("xfce4-panel",
                                                      ["xfce4-panel", "--disable-wm-check"])
            alive = lambda: self._check_alive(process, "the panel")  # noqa: E731
            wait_for_part(lambda: self._window_exists("xfce4-panel"), 20, "the panel", alive=alive)
            wait_for_part(self.sni_host_registered, 20, "the panel's tray", alive=alive)
            return
        look = ["--transparent", "false"]
        if panel is not None:
            look = ["--transparent", "true", "--alpha", "0", "--tint", f"0x{panel:06x}"]
        process = self.tray_process = self._start(
            "trayer",
            [
                "trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                "--height", "32", *look, "--SetDockType", "true",
                "--SetPartialStrut", "true", "--expand", "true", "--iconspacing", "4",
            ],
        )
        wait_for_part(lambda: self._window_exists("panel"), 10, "the tray host (trayer) to show its panel",
              alive=lambda: self._check_alive(process, "the tray host"))

    def _start_plasma(self):
        """KDE Plasma's shell with its default panel, whose system tray hosts items. The
        watcher is a module of kded5, which serves it only in a full KDE session."""
        env = dict(self.env, KDE_FULL_SESSION="true", XDG_CURRENT_DESKTOP="KDE",
                   KDE_SESSION_VERSION="5")
        kded = self._start("kded5", ["kded5"], env=env)
        wait_for_part(lambda: name_has_owner(self.env, "org.kde.StatusNotifierWatcher"), 60,
                      "kded5's StatusNotifierWatcher",
                      alive=lambda: self._check_alive(kded, "kded5"))
        process = self.tray_process = self._start("plasmashell", ["plasmashell", "--no-respawn"],
                                                  env=env)
        wait_for_part(self.sni_host_registered, 90, "Plasma's system tray",
                      alive=lambda: self._check_alive(process, "plasmashell"))

    def stop_tray(self):
        """Ends the tray host, as a crash of the panel would."""
        if self.tray_process is not None:
            self._crash(self.tray_process)
            self.tray_process = None

    def sni_host_registered(self):
        return sni_host_registered(self.env)

    def _write_panel_settings(self):
        """One panel at the top holding only the tray (it hosts both kinds of tray item)."""
        folder = os.path.join(self.env["XDG_CONFIG_HOME"], "xfce4", "xfconf",
                              "xfce-perchannel-xml")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "xfce4-panel.xml"), "w") as file:
            file.write(PANEL_SETTINGS)

    def _window_exists(self, classname):
        found = subprocess.run(
            ["xdotool", "search", "--classname", classname],
            env=self.env,
            capture_output=True,
            text=True,
        )
        return found.returncode == 0 and found.stdout.strip() != ""

    def start_part(self, name, command, env=None, ready=None, limit=30):
        """Starts another program on this desktop (a window manager, a presentation), ended with
        the desktop; with `ready`, waits until ready() holds, failing early if it ends."""
        process = self._start(name, command, env=env)
        if ready is not None:
            wait_for_part(ready, limit, name, alive=lambda: self._check_alive(process, name))
        return process

    def start_window_manager(self):
        """openbox: gives the keyboard focus to the window that maps last, as a desktop does."""
        if shutil.which("openbox") is None:
            raise DesktopError("openbox is not installed (scripts/install-deps.sh)")
        return self.start_part("openbox", ["openbox", "--sm-disable"],
                               ready=lambda: self._root_has("_NET_SUPPORTING_WM_CHECK"))

    def _root_has(self, atom):
        found = subprocess.run(["xprop", "-root", atom], env=self.env, capture_output=True,
                               text=True)
        return found.returncode == 0 and "window id" in found.stdout

    def screenshot(self, path):
        subprocess.run(
            ["import", "-window", "root", "-display", self.display, path], env=self.env, check=True
        )

