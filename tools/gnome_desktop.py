"""A private GNOME Shell session, headless on Wayland, with or without the AppIndicator
extension (the tray host of GNOME), and what a test needs to use it: a pointer and keyboard
through the compositor's remote-desktop interface and screenshots through the shell.

Everything the session writes goes to its own folder: HOME and the XDG folders are set before
the session bus starts, since the settings store is started by the bus. The shell wants logind
on the system bus and gives up its UI without one, so it gets a private, empty system bus.
"""

import os
import shutil
import subprocess
import tempfile

from virtual_desktop import (DesktopError, OwnedProcesses, last_lines, name_has_owner,
                             sni_host_registered, start_bus, wait_for_part)

EXTENSION = "ubuntu-appindicators@ubuntu.com"
EXTENSIONS_FOLDER = "/usr/share/gnome-shell/extensions"
WIDTH, HEIGHT = 1280, 800
START_LIMIT = 60  # the shell takes 1-4 s here; much longer on a loaded machine


class GnomeDesktop(OwnedProcesses):
    """`extension`: the AppIndicator extension is enabled when the shell starts. Without it
    there is no tray host; enable_extension() turns it on in the running shell."""

    def __init__(self, extension=True):
        self.extension = extension
        self.folder = None
        self.processes = []
        self._bus_pids = []
        self.env = None
        self.shell = None

    @staticmethod
    def missing_tools(extension=True):
        missing = [tool for tool in ("gnome-shell", "gsettings", "dbus-daemon")
                   if shutil.which(tool) is None]
        if extension and not os.path.isdir(os.path.join(EXTENSIONS_FOLDER, EXTENSION)):
            missing.append("gnome-shell-extension-appindicator")
        return missing

    def start(self):
        missing = self.missing_tools(self.extension)
        if missing:
            raise DesktopError(f"{', '.join(missing)} not installed (scripts/install-deps.sh)")
        self.folder = tempfile.mkdtemp(prefix="vessaro-gnome-")
        try:
            self._start_all()
        except BaseException:
            self.stop()
            raise
        return self

    def _start_all(self):
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                     "XDG_SESSION_DESKTOP", "GNOME_SHELL_SESSION_MODE", "XDG_DATA_DIRS",
                     "XDG_CONFIG_DIRS"):
            env.pop(name, None)
        folders = {"HOME": "home", "XDG_CONFIG_HOME": "config", "XDG_DATA_HOME": "data",
                   "XDG_CACHE_HOME": "cache", "XDG_RUNTIME_DIR": "runtime"}
        for name, leaf in folders.items():
            env[name] = os.path.join(self.folder, leaf)
            os.makedirs(env[name], mode=0o700)
        env.update(XDG_SESSION_TYPE="wayland", QT_QPA_PLATFORM="wayland", QT_ACCESSIBILITY="1",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", NO_AT_BRIDGE="0",
                   GSETTINGS_BACKEND="dconf")
        address, pid = start_bus(self.folder, "system-bus", env, kind="system", services=False)
        self._bus_pids.append(pid)
        env["DBUS_SYSTEM_BUS_ADDRESS"] = address
        address, pid = start_bus(self.folder, "bus", env)
        self._bus_pids.append(pid)
        env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.env = env

        self.gsettings("org.gnome.shell", "disable-user-extensions", "false")
        self.gsettings("org.gnome.shell", "enabled-extensions",
                       f"['{EXTENSION}']" if self.extension else "[]")
        self.gsettings("org.gnome.desktop.interface", "enable-hot-corners", "false")
        # No welcome tour over the panel.
        self.gsettings("org.gnome.shell", "welcome-dialog-last-shown-version", "'999'")

        output = os.path.join(self.folder, "gnome-shell.out")
        with open(output, "wb") as sink:
            self.shell = subprocess.Popen(
                ["gnome-shell", "--headless", "--wayland", "--no-x11", "--virtual-monitor",
                 f"{WIDTH}x{HEIGHT}"],
                env=env, stdin=subprocess.DEVNULL, stdout=sink, stderr=subprocess.STDOUT,
                start_new_session=True)
        self.shell.output = output
        self.processes.append(self.shell)
        socket = os.path.join(env["XDG_RUNTIME_DIR"], "wayland-0")
        wait_for_part(lambda: os.path.exists(socket), START_LIMIT, "the shell's Wayland socket",
                      alive=self._check_shell)
        env["WAYLAND_DISPLAY"] = socket
        wait_for_part(self._shell_ready, START_LIMIT, "the shell to start its UI",
                      alive=self._check_shell)
        if self.extension:
            self.wait_for_tray_host()

    def _check_shell(self):
        status = self.shell.poll()
        if status is not None:
            said = last_lines(self.shell.output, 8)
            raise DesktopError(f"gnome-shell ended with status {status} while starting"
                               + (f":\n{said}" if said else ""))

    def _shell_ready(self):
        """The shell takes the name of its screenshot interface once its UI runs."""
        return name_has_owner(self.env, "org.gnome.Shell.Screenshot")

    def gsettings(self, schema, key, value):
        answer = subprocess.run(["gsettings", "set", schema, key, value], env=self.env,
                                capture_output=True, text=True)
        if answer.returncode != 0:
            raise DesktopError(f"gsettings set {schema} {key} failed: {answer.stderr.strip()}")

    def enable_extension(self):
        """Turns the tray extension on in the running shell, as the Extensions app does."""
        self.extension = True
        self.gsettings("org.gnome.shell", "enabled-extensions", f"['{EXTENSION}']")

    def wait_for_tray_host(self, limit=START_LIMIT):
        wait_for_part(self.sni_host_registered, limit, "the AppIndicator extension's tray host",
                      alive=self._check_shell)

    def sni_host_registered(self):
        return sni_host_registered(self.env)

    def screenshot(self, path):
        from gnome_session import Screenshots

        Screenshots(self.env["DBUS_SESSION_BUS_ADDRESS"]).take(path)
