"""A private virtual desktop: an X display, a tray host, a session bus and the accessibility bus.

Used by the end-to-end test and by scripts/run.sh on a machine without a display. Every process
it starts is ended by its id when it stops.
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


def _wait(condition, limit, what):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise RuntimeError(f"timed out waiting for {what}")


class VirtualDesktop:
    """`tray` is the tray host started with the desktop: "trayer" (XEmbed), "xfce4-panel"
    (StatusNotifierItem and XEmbed) or None (start one later with start_tray). `panel` is
    trayer's panel colour as 0xRRGGBB, or None for its default look."""

    def __init__(self, width=1280, height=800, tray="trayer", panel=None):
        self.size = f"{width}x{height}x24"
        self.display = None
        self.folder = None
        self.processes = []
        self.env = None
        self.tray = tray
        self.panel = panel
        self.tray_process = None

    def _free_display(self):
        for number in range(90, 190):
            if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(
                f"/tmp/.X{number}-lock"
            ):
                return f":{number}"
        raise RuntimeError("no free X display number")

    def _start(self, command, env=None, **kwargs):
        process = subprocess.Popen(
            command,
            env=env or self.env,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            start_new_session=True,
            **kwargs,
        )
        self.processes.append(process)
        return process

    def start(self):
        self.folder = tempfile.mkdtemp(prefix="vessaro-desktop-")
        self.display = self._free_display()
        env = dict(os.environ)
        env.update(
            DISPLAY=self.display,
            XDG_RUNTIME_DIR=os.path.join(self.folder, "runtime"),
            XDG_SESSION_TYPE="x11",
            QT_QPA_PLATFORM="xcb",
            QT_ACCESSIBILITY="1",
            QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
            NO_AT_BRIDGE="0",
        )
        env.pop("WAYLAND_DISPLAY", None)
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        # The panel's settings daemon is started by the bus: it must find the private folders.
        for name in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
            env[name] = os.path.join(self.folder, name.lower())
            os.makedirs(env[name], mode=0o700)
        self.env = env
        try:
            self._start_all()
        except BaseException:
            self.stop()
            raise
        return self

    def _start_all(self):
        self._start(["Xvfb", self.display, "-screen", "0", self.size, "-nolisten", "tcp", "-noreset"])
        _wait(
            lambda: subprocess.run(
                ["xdpyinfo", "-display", self.display],
                stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL,
            ).returncode
            == 0,
            15,
            "the X display",
        )
        bus = os.path.join(self.folder, "bus")
        daemon = subprocess.run(
            [
                "dbus-daemon",
                "--session",
                "--fork",
                f"--address=unix:path={bus}",
                "--print-address=1",
                "--print-pid=1",
            ],
            env=self.env,
            capture_output=True,
            text=True,
            check=True,
        )
        address, pid = daemon.stdout.split()[:2]
        self._bus_pid = int(pid)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self._start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        if self.tray:
            self.start_tray(self.tray, self.panel)

    def start_tray(self, tray="trayer", panel=None):
        """Starts a tray host and waits until it runs."""
        if tray == "xfce4-panel":
            self._write_panel_settings()
            self.tray_process = self._start(["xfce4-panel", "--disable-wm-check"])
            _wait(lambda: self._window_exists("xfce4-panel"), 20, "the panel")
            _wait(self.sni_host_registered, 20, "the panel's tray")
            return
        look = ["--transparent", "false"]
        if panel is not None:
            look = ["--transparent", "true", "--alpha", "0", "--tint", f"0x{panel:06x}"]
        self.tray_process = self._start(
            [
                "trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                "--height", "32", *look, "--SetDockType", "true",
                "--SetPartialStrut", "true", "--expand", "true", "--iconspacing", "4",
            ]
        )
        _wait(lambda: self._window_exists("panel"), 10, "the tray host")

    def stop_tray(self):
        """Ends the tray host, as a crash of the panel would."""
        process = self.tray_process
        if process is None:
            return
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()
        self.processes.remove(process)
        self.tray_process = None

    def sni_host_registered(self):
        answer = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.kde.StatusNotifierWatcher",
             "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
             "string:org.kde.StatusNotifierWatcher", "string:IsStatusNotifierHostRegistered"],
            env=self.env, capture_output=True, text=True,
        )
        return answer.returncode == 0 and "boolean true" in answer.stdout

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

    def screenshot(self, path):
        subprocess.run(
            ["import", "-window", "root", "-display", self.display, path], env=self.env, check=True
        )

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
        bus_pid = getattr(self, "_bus_pid", None)
        if bus_pid:
            try:
                os.kill(bus_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            self._bus_pid = None
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
