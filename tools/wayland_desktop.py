"""A private Wayland desktop: a headless sway, waybar with its tray (a StatusNotifierItem host),
a session bus and the accessibility bus.

sway refuses to run as root, so sway and waybar run as an unprivileged user with a runtime
folder of their own; the bus lets every user in, so that a program run as another user reaches
the tray. Every process it starts is ended by its id when it stops.
"""

import glob
import json
import os
import shutil
import subprocess
import tempfile

from virtual_desktop import OwnedProcesses, sni_host_registered, start_bus, wait_for_part

UNPRIVILEGED = 65534  # nobody

SWAY_CONFIG = """output HEADLESS-1 resolution 1280x800 position 0,0
xwayland disable
"""

WAYBAR_CONFIG = {"layer": "top", "position": "top", "height": 30, "modules-right": ["tray"],
                 "tray": {"icon-size": 24, "spacing": 4}}
WAYBAR_STYLE = "window#waybar { background: #202024; }\n"


class WaylandDesktop(OwnedProcesses):
    def __init__(self, bar=True):
        self.bar = bar
        self.folder = None
        self.processes = []
        self.env = None  # for programs of this desktop run as root
        self.bar_process = None
        self._bus_pids = []

    @staticmethod
    def missing_tools():
        return [tool for tool in ("sway", "swaymsg", "waybar", "dbus-daemon", "setpriv", "grim")
                if shutil.which(tool) is None]

    def _start(self, command, env, **kwargs):
        process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True, **kwargs)
        self.processes.append(process)
        return process

    def _as_user(self, command):
        return ["setpriv", f"--reuid={UNPRIVILEGED}", f"--regid={UNPRIVILEGED}",
                "--clear-groups", *command]

    def start(self):
        self.folder = tempfile.mkdtemp(prefix="vessaro-wayland-")
        os.chmod(self.folder, 0o755)
        try:
            self._start_all()
        except BaseException:
            self.stop()
            raise
        return self

    def _start_all(self):
        # The compositor's own folders belong to the unprivileged user.
        self.user_home = os.path.join(self.folder, "user")
        self.user_runtime = os.path.join(self.folder, "user-runtime")
        for folder, mode in ((self.user_home, 0o755), (self.user_runtime, 0o700)):
            os.makedirs(folder, mode=mode)
            os.chown(folder, UNPRIVILEGED, UNPRIVILEGED)
        sway_config = os.path.join(self.folder, "sway.conf")
        with open(sway_config, "w") as file:
            file.write(SWAY_CONFIG)

        address, pid = start_bus(self.folder, "bus", None)
        self._bus_pids.append(pid)
        os.chmod(os.path.join(self.folder, "bus"), 0o777)

        self.user_env = {
            "PATH": "/usr/bin:/bin", "HOME": self.user_home, "XDG_RUNTIME_DIR": self.user_runtime,
            "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1",
            "WLR_HEADLESS_OUTPUTS": "1", "DBUS_SESSION_BUS_ADDRESS": address,
        }
        self._start(self._as_user(["sway", "-c", sway_config]), self.user_env)
        wait_for_part(self._outputs_ready, 20, "the headless compositor")
        sockets = glob.glob(os.path.join(self.user_runtime, "wayland-*"))
        self.wayland_display = sorted(s for s in sockets if not s.endswith(".lock"))[0]
        self.user_env["WAYLAND_DISPLAY"] = self.wayland_display

        runtime = os.path.join(self.folder, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.env = dict(os.environ)
        for name in ("DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"):
            self.env.pop(name, None)
        self.env.update(
            WAYLAND_DISPLAY=self.wayland_display, XDG_RUNTIME_DIR=runtime,
            XDG_SESSION_TYPE="wayland", QT_QPA_PLATFORM="wayland",
            DBUS_SESSION_BUS_ADDRESS=address, QT_ACCESSIBILITY="1",
            QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", NO_AT_BRIDGE="0",
        )
        self._start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], self.env)
        if self.bar:
            self.start_bar()

    def _swaymsg(self, *arguments):
        sockets = glob.glob(os.path.join(self.user_runtime, "sway-ipc.*.sock"))
        if not sockets:
            return None
        return subprocess.run(["swaymsg", "-s", sockets[0], *arguments], capture_output=True,
                              text=True)

    def _outputs_ready(self):
        answer = self._swaymsg("-t", "get_outputs")
        return answer is not None and answer.returncode == 0 and "HEADLESS-1" in answer.stdout

    def start_bar(self):
        """Starts waybar with its tray and waits until its tray hosts items."""
        config = os.path.join(self.folder, "waybar.json")
        style = os.path.join(self.folder, "waybar.css")
        with open(config, "w") as file:
            json.dump(WAYBAR_CONFIG, file)
        with open(style, "w") as file:
            file.write(WAYBAR_STYLE)
        self.bar_process = self._start(self._as_user(["waybar", "-c", config, "-s", style]),
                                       self.user_env)
        wait_for_part(self.sni_host_registered, 20, "waybar's tray")

    def stop_bar(self):
        """Ends waybar, as a crash of the panel would."""
        if self.bar_process is not None:
            self._crash(self.bar_process)
            self.bar_process = None

    def sni_host_registered(self):
        return sni_host_registered(self.env or self.user_env)

    def screenshot(self, path):
        subprocess.run(["grim", path], env=self.user_env, check=True)
