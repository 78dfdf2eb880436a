#!/usr/bin/python3
"""End to end: the staged vessaro program with the reference show services on the real runtime,
on a private virtual desktop, used through its tray icon as a show operator would.

One run of the program covers: the status menu while running; "Start at Login" writing and
removing the autostart entry, and its check mark after the entry was removed by hand; "Show Log"
handing app.log to the desktop's opener; "Open Show Control" bringing up a
second copy of the show services that hands the address to the browser; an import from an earlier
install through the folder dialog, with a backup; the show services killed by a signal;
"Start Show Services"; a quit refused while a session is live; and the quit after Standby, which
leaves no process behind.

Usage: status_menu_e2e.py <path of stage/bin/vessaro>
Exit status: 0 passed, 1 failed, 77 skipped (no virtual desktop tools on this machine; with
CI=true that fails instead).
"""

import importlib.util
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

NEEDED_PROGRAMS = ["Xvfb", "trayer", "xdotool", "xdpyinfo", "dbus-daemon", "import", "xdg-open"]
AT_SPI_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

RUNNING_LINE = re.compile(r"^Vessaro is running at (http://127\.0\.0\.1:(\d+)/)$", re.M)
BACKUP_NAME = re.compile(r"^Vessaro backup \d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ$")

STATUS_MENU = [
    ("Vessaro · Running", "menu item", False),
    ("", "separator", False),
    ("Open Show Control", "menu item", True),
    ("Open Cloud Workspace", "menu item", True),
    ("", "separator", False),
    ("Start Show Services", "menu item", True),
    ("Check Key Press Permission…", "menu item", True),
    ("Show Data Folder", "menu item", True),
    ("Show Log", "menu item", True),
    ("Import From Earlier Version…", "menu item", True),
    ("", "separator", False),
    ("Start at Login", "menu item", True),
    ("Quit Vessaro", "menu item", True),
]
CONFIRM_TEXT = (
    "Vessaro stops its show services, keeps a backup of the current data, copies your events, "
    "files, presenter links and show-computer link from the earlier install, then starts again. "
    "The earlier install is not changed."
)
IMPORTED_TEXT = "Your earlier events and files are in Vessaro. Starting the show services now."
STILL_LIVE_TEXT = (
    "Put every live session on Standby and wait for pending slide commands, then quit again. "
    "The show keeps running."
)

# Generous: the machine may be loaded by parallel builds.
START_LIMIT = 60
STEP_LIMIT = 60


def missing_tools():
    missing = [program for program in NEEDED_PROGRAMS if shutil.which(program) is None]
    if not os.access(AT_SPI_BUS_LAUNCHER, os.X_OK):
        missing.append(AT_SPI_BUS_LAUNCHER)
    if importlib.util.find_spec("pyatspi") is None:
        missing.append("pyatspi (python3-pyatspi)")
    return missing


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as file:
            return file.read()
    except FileNotFoundError:
        return ""


def processes_with_data_dir(data_dir):
    """Process ids of everything that runs with this data folder: the show services and any
    copy or opener they started."""
    wanted = f"HALVEXO_DATA_DIR={data_dir}".encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as file:
                variables = file.read().split(b"\0")
            with open(f"/proc/{entry}/stat", "rb") as file:
                state = file.read().rsplit(b")", 1)[1].split()[0]
        except OSError:
            continue
        if wanted in variables and state != b"Z":
            found.append(int(entry))
    return found


def parent_of(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as file:
            return int(file.read().rsplit(b")", 1)[1].split()[1])
    except OSError:
        return None


def is_alive(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as file:
            return file.read().rsplit(b")", 1)[1].split()[0] != b"Z"
    except OSError:
        return False


class Show:
    """The show-control page's own requests, with the key the page gets from its address."""

    def __init__(self, data_dir):
        self.data_dir = data_dir
        self.opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))

    def lock(self):
        with open(os.path.join(self.data_dir, "launcher.lock"), encoding="utf-8") as file:
            return json.load(file)

    def set_session(self, state):
        lock = self.lock()
        request = urllib.request.Request(
            f"http://127.0.0.1:{lock['port']}/session",
            data=json.dumps({"state": state}).encode(),
            headers={"Content-Type": "application/json", "X-Vessaro-Key": lock["secret"]},
            method="POST",
        )
        with self.opener.open(request, timeout=30) as response:
            answer = json.load(response)
        check(answer == {"state": state}, f"the session became {state}: {answer}")


class Failure(AssertionError):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)
    print(f"ok: {what}", flush=True)


def end_program(process, data_dir):
    """Ends the program (SIGTERM, then SIGKILL after 10 s) and every show-services process
    that serves its data folder, also after a failure."""
    if process is not None and process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    for pid in processes_with_data_dir(data_dir):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


class Run:
    def __init__(self, program):
        self.program = os.path.abspath(program)
        self.root = tempfile.mkdtemp(prefix="vessaro-e2e-")
        self.home = os.path.join(self.root, "home")
        self.data_home = os.path.join(self.root, "data")
        self.data_dir = os.path.join(self.data_home, "Vessaro")
        self.app_log = os.path.join(self.data_dir, "app.log")
        self.opened = os.path.join(self.root, "opened")
        self.autostart = os.path.join(self.root, "config", "autostart", "vessaro.desktop")
        self.earlier = os.path.join(self.root, "earlier install")
        self.desktop = None
        self.process = None
        self.driver = None
        self.show = Show(self.data_dir)

    # Set-up and tear-down.

    def prepare(self):
        for folder in (self.home, os.path.join(self.root, "config"), os.path.join(self.root, "cache")):
            os.makedirs(folder)
        os.makedirs(self.data_dir, mode=0o700)
        with open(os.path.join(self.data_dir, "show.sqlite"), "w") as file:
            file.write("current show\n")
        os.makedirs(os.path.join(self.data_dir, "files"))
        with open(os.path.join(self.data_dir, "files", "current.txt"), "w") as file:
            file.write("current file\n")
        # The earlier install: its data lies in the hidden .runtime folder.
        runtime = os.path.join(self.earlier, ".runtime")
        os.makedirs(os.path.join(runtime, "files"))
        for relative, text in [
            ("show.sqlite", "earlier show\n"),
            ("files/slide-1.txt", "earlier slide\n"),
            ("presenter-links.json", '{"links": []}\n'),
            ("launcher.lock", '{"pid": 1, "port": 1, "secret": "earlier"}\n'),
            ("app.log", "earlier log\n"),
        ]:
            with open(os.path.join(runtime, relative), "w") as file:
                file.write(text)
        # The show services hand the show-control address to the desktop's opener, which finds
        # this stand-in browser through BROWSER (their PATH is fixed, their other variables are
        # the program's own).
        browser = os.path.join(self.root, "browser")
        with open(browser, "w") as file:
            file.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{self.opened}'\n")
        os.chmod(browser, 0o755)
        self.browser = browser
        # The desktop's applications for text ("Show Log" hands it app.log) and for web pages:
        # the same stand-in, so that what they were given is recorded, and no browser that
        # happens to be installed registers itself in its place.
        applications = os.path.join(self.data_home, "applications")
        os.makedirs(applications)
        with open(os.path.join(applications, "e2e-viewer.desktop"), "w") as file:
            file.write(f"[Desktop Entry]\nType=Application\nName=Viewer\nExec={browser} %u\n")
        with open(os.path.join(self.root, "config", "mimeapps.list"), "w") as file:
            file.write("[Default Applications]\n" + "".join(
                f"{kind}=e2e-viewer.desktop\n" for kind in (
                    "text/plain", "text/x-log", "text/html", "x-scheme-handler/http",
                    "x-scheme-handler/https")))

    def program_env(self):
        env = dict(self.desktop.env)
        for name in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                     "GNOME_DESKTOP_SESSION_ID", "XDG_DATA_DIRS", "AGENT_MODE"):
            env.pop(name, None)
        env.update(
            HOME=self.home,
            XDG_DATA_HOME=self.data_home,
            XDG_CONFIG_HOME=os.path.join(self.root, "config"),
            XDG_CACHE_HOME=os.path.join(self.root, "cache"),
            BROWSER=self.browser,
            # No desktop entries: the opener then falls back to BROWSER, whatever browsers the
            # machine has installed.
            XDG_DATA_DIRS=os.path.join(self.root, "no-applications"),
        )
        return env

    def start(self):
        from virtual_desktop import VirtualDesktop

        self.desktop = VirtualDesktop().start()
        os.environ["DISPLAY"] = self.desktop.env["DISPLAY"]
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.desktop.env["DBUS_SESSION_BUS_ADDRESS"]
        os.environ["XDG_RUNTIME_DIR"] = self.desktop.env["XDG_RUNTIME_DIR"]
        self.stdout = open(os.path.join(self.root, "program.out"), "wb")
        self.stderr = open(os.path.join(self.root, "program.err"), "wb")
        import tray_driver

        self.tray = tray_driver
        self.driver = tray_driver.TrayDriver(self.desktop.env)
        self.process = subprocess.Popen(
            [self.program], env=self.program_env(), cwd=self.home,
            stdin=subprocess.DEVNULL, stdout=self.stdout, stderr=self.stderr,
        )
        self.driver.pid = self.process.pid

    def end(self):
        """Ends every process this run started, by its id, also after a failure."""
        if self.driver is not None:
            self.driver.close()
        end_program(self.process, self.data_dir)
        if self.desktop is not None:
            self.desktop.stop()
        for stream in ("stdout", "stderr"):
            if hasattr(self, stream):
                getattr(self, stream).close()

    def diagnose(self):
        print("--- app.log (end) ---\n" + read(self.app_log)[-3000:])
        print("--- program output (end) ---\n" + read(os.path.join(self.root, "program.out"))[-3000:])
        print("--- program errors (end) ---\n" + read(os.path.join(self.root, "program.err"))[-3000:])
        if self.desktop is not None and self.desktop.display:
            shot = os.path.abspath("e2e-failure.png")
            try:
                self.desktop.screenshot(shot)
                print(f"screenshot of the desktop at the failure: {shot}")
            except Exception as error:
                print(f"no screenshot: {error}")

    # What a person sees.

    def running_lines(self):
        return RUNNING_LINE.findall(read(self.app_log))

    def wait_running(self, count, limit=START_LIMIT):
        """Waits for the count-th serving copy to say where it serves; returns its address."""
        lines = self.tray.wait_for(lambda: len(self.running_lines()) >= count and self.running_lines(),
                                   limit, f"show services run number {count} to serve")
        return lines[count - 1][0]

    def menu_in_state(self, word, limit=STEP_LIMIT):
        """Opens the status menu until its state line reads the word (the line follows the show
        services a moment after their output) and returns the open menu."""
        deadline = time.monotonic() + limit
        while True:
            menu = self.driver.open_status_menu()
            state = menu.entries()[0][0]
            if state == f"Vessaro · {word}":
                return menu
            menu.close()
            if time.monotonic() >= deadline:
                raise Failure(f"the status menu reads {state!r}, not 'Vessaro · {word}'")
            self.tray.pump(0.5)

    def serving_pid(self):
        lock = self.show.lock()
        check(parent_of(lock["pid"]) == self.process.pid,
              f"the serving show services (pid {lock['pid']}) are vessaro's child")
        return lock["pid"]

    def alert(self, message, informative, buttons=("OK",), limit=STEP_LIMIT):
        alert = self.driver.alert(limit)
        texts = self.tray.wait_for(lambda: len(alert.texts()) >= 2 and alert.texts(), 15,
                                   "the alert's texts")
        check(texts[:2] == [message, informative],
              f"alert {message!r} with its informative text (shown: {texts})")
        check(tuple(alert.button_names()) == tuple(buttons),
              f"alert {message!r} has the buttons {list(buttons)}")
        return alert

    # The steps.

    def step_launch_and_menu(self):
        first_address = self.wait_running(1)
        self.driver.tray_icon_window(START_LIMIT)
        print(f"vessaro started; the show services serve at {first_address}", flush=True)
        menu = self.menu_in_state("Running")
        check(menu.entries() == STATUS_MENU,
              f"the status menu reads 'Vessaro · Running' with its thirteen entries "
              f"(shown: {menu.entries()})")
        menu.close()
        return first_address

    def step_start_at_login(self):
        menu = self.driver.open_status_menu()
        check(not menu.is_checked("Start at Login"), "Start at Login is off at first")
        menu.choose("Start at Login")
        self.tray.wait_for(lambda: os.path.isfile(self.autostart), STEP_LIMIT,
                           "the autostart entry to be written")
        check(f'\nExec="{self.program}"\n' in read(self.autostart),
              "the autostart entry starts this program")
        menu = self.driver.open_status_menu()
        check(menu.is_checked("Start at Login"), "Start at Login shows its check mark")
        menu.close()
        # Removed by hand: the mark follows the file.
        os.remove(self.autostart)
        menu = self.driver.open_status_menu()
        check(not menu.is_checked("Start at Login"),
              "Start at Login is off once the entry was removed by hand")
        menu.choose("Start at Login")
        self.tray.wait_for(lambda: os.path.isfile(self.autostart), STEP_LIMIT,
                           "the autostart entry to be written again")
        self.driver.open_status_menu().choose("Start at Login")
        self.tray.wait_for(lambda: not os.path.exists(self.autostart), STEP_LIMIT,
                           "the autostart entry to be removed")
        menu = self.driver.open_status_menu()
        check(not menu.is_checked("Start at Login"), "Start at Login is off again")
        menu.close()

    def step_show_log(self):
        self.driver.open_status_menu().choose("Show Log")
        self.tray.wait_for(
            lambda: any(line.endswith(self.app_log) for line in read(self.opened).splitlines()),
            STEP_LIMIT, "the desktop's opener to be handed app.log")
        print("ok: Show Log: the desktop's opener was handed app.log", flush=True)

    def step_open_show_control(self, address):
        lock = self.show.lock()
        pid = self.serving_pid()
        self.driver.open_status_menu().choose("Open Show Control")
        expected = f"{address}#key={lock['secret']}"
        # The browser is handed a private page that forwards to the address with the key: the
        # key itself is on no command line.
        # (What "Show Log" handed over before is not one of them.)
        pages = self.tray.wait_for(
            lambda: [line for line in read(self.opened).splitlines()
                     if not line.endswith(self.app_log)],
            STEP_LIMIT, "the second copy to hand the show-control page to the browser")
        check(all(lock["secret"] not in page for page in pages),
              "the key is not among the opener's arguments")
        check(any(os.path.isfile(page) and f'location.replace("{expected}")' in read(page)
                  for page in pages),
              "the page handed to the browser forwards to the show-control address with its key")
        print("ok: Open Show Control: a second copy found the serving one and opened its page",
              flush=True)
        output = read(os.path.join(self.root, "program.out"))
        check(f"Vessaro is already running at {address}" in output,
              "the second copy said the show services are already running")
        self.tray.wait_for(lambda: processes_with_data_dir(self.data_dir) == [pid], STEP_LIMIT,
                           "the second copy and the opener to end")
        check(is_alive(pid) and self.show.lock()["pid"] == pid,
              "the supervised show services kept serving")
        self.menu_in_state("Running").close()

    def step_import(self):
        old_pid = self.serving_pid()
        runs_before = len(self.running_lines())
        self.driver.open_status_menu().choose("Import From Earlier Version…")
        self.tray.choose_folder(self.driver, self.earlier, "Import")
        confirm = self.alert("Import show data?", CONFIRM_TEXT, buttons=("Import", "Cancel"))
        confirm.press("Import")
        done = self.alert("Import complete", IMPORTED_TEXT)
        backups = [entry for entry in os.listdir(self.data_home) if BACKUP_NAME.match(entry)]
        check(len(backups) == 1, f"one backup folder in the data home: {backups}")
        backup = os.path.join(self.data_home, backups[0])
        check(read(os.path.join(backup, "show.sqlite")) == "current show\n"
              and read(os.path.join(backup, "files", "current.txt")) == "current file\n",
              "the backup holds the data as it was before the import")
        check(read(os.path.join(self.data_dir, "show.sqlite")) == "earlier show\n"
              and read(os.path.join(self.data_dir, "files", "slide-1.txt")) == "earlier slide\n"
              and os.path.exists(os.path.join(self.data_dir, "presenter-links.json")),
              "the earlier install's show data is in the data folder")
        check("earlier log" not in read(self.app_log), "the earlier app.log was not copied")
        check(not is_alive(old_pid), "the show services were stopped for the import")
        done.press("OK")
        address = self.wait_running(runs_before + 1)
        self.menu_in_state("Running").close()
        check(self.show.lock()["secret"] != "earlier",
              f"the show services run again at {address} with their own lock")
        check(read(os.path.join(self.earlier, ".runtime", "show.sqlite")) == "earlier show\n",
              "the earlier install is unchanged")

    def step_killed(self):
        pid = self.serving_pid()
        address = self.running_lines()[-1][0]
        self.show.set_session("live")
        self.show.set_session("standby")
        self.tray.wait_for(lambda: read(self.app_log).endswith("The session is on standby.\n"),
                           STEP_LIMIT, "the show services to report the standby")
        # The alert quotes the output's last three lines, which app.log holds byte for byte: by
        # now the session's two news and the line before them (the way slide control sends keys).
        output_lines = [line for line in read(self.app_log).split("\n") if line]
        check(output_lines[-2:] == ["The session is live.", "The session is on standby."]
              and f"Vessaro is running at {address}" in output_lines,
              "app.log ends with the session's news of this run")
        os.kill(pid, signal.SIGKILL)
        last_lines = "\n".join(output_lines[-3:])
        self.alert("Vessaro stopped", last_lines).press("OK")
        self.menu_in_state("Stopped").close()
        check(processes_with_data_dir(self.data_dir) == [], "no show services run after the kill")

    def step_start_again(self):
        runs_before = len(self.running_lines())
        self.driver.open_status_menu().choose("Start Show Services")
        address = self.wait_running(runs_before + 1)
        self.menu_in_state("Running").close()
        print(f"ok: Start Show Services: the show services serve again at {address}", flush=True)

    def step_live_quit_refused(self):
        pid = self.serving_pid()
        self.show.set_session("live")
        self.tray.wait_for(lambda: read(self.app_log).endswith("The session is live.\n"),
                           STEP_LIMIT, "the show services to report the live session")
        self.driver.open_status_menu().choose("Quit Vessaro")
        alert = self.alert("Vessaro is still live", STILL_LIVE_TEXT)
        check(self.process.poll() is None and is_alive(pid),
              "vessaro and the show services keep running while the alert shows")
        alert.press("OK")
        self.menu_in_state("Running").close()
        check(self.process.poll() is None and is_alive(pid) and self.show.lock()["pid"] == pid,
              "after the refused quit, vessaro and the same show services still run")

    def step_standby_quit(self):
        pid = self.serving_pid()
        self.show.set_session("standby")
        self.driver.open_status_menu().choose("Quit Vessaro")
        try:
            status = self.process.wait(timeout=STEP_LIMIT)
        except subprocess.TimeoutExpired:
            raise Failure("vessaro did not end after Quit Vessaro on Standby")
        check(status == 0, f"vessaro ended with status 0 after Quit Vessaro (status {status})")
        self.tray.wait_for(lambda: not is_alive(pid), STEP_LIMIT, "the show services to end")
        check(processes_with_data_dir(self.data_dir) == [],
              "no show-services process is left behind")
        check(not os.path.exists(os.path.join(self.data_dir, "launcher.lock")),
              "the show services removed their lock")

    def run(self):
        self.prepare()
        self.start()
        address = self.step_launch_and_menu()
        self.step_start_at_login()
        self.step_show_log()
        self.step_open_show_control(address)
        self.step_import()
        self.step_killed()
        self.step_start_again()
        self.step_live_quit_refused()
        self.step_standby_quit()


def main(arguments):
    if len(arguments) != 1:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    missing = missing_tools()
    if missing:
        from skipping import cannot_run

        return cannot_run(f"no virtual desktop here (missing: {', '.join(missing)})")
    if not os.access(arguments[0], os.X_OK):
        print(f"the program {arguments[0]} is not built", file=sys.stderr)
        return 1
    run = Run(arguments[0])
    began = time.monotonic()
    try:
        run.run()
        print(f"passed in {time.monotonic() - began:.1f} s")
        return 0
    except Exception:
        traceback.print_exc()
        run.diagnose()
        return 1
    finally:
        run.end()
        shutil.rmtree(run.root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
