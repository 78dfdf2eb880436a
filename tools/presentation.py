"""A real presentation program on a virtual desktop, and which slide it shows.

Impress is started as a person would present: `soffice --show deck.fodp`, with a private profile
and home. It needs its GTK 3 window system (`libreoffice-impress` with `libreoffice-gtk3`): with
its plain X11 one (SAL_USE_VCLPLUGIN=gen) on Xvfb with openbox, the show's window kept a stale
picture and took Page Down and Page Up only now and then, while End and Escape worked.
The browser deck is an S5 deck in Chromium's kiosk mode.

The slide shown is read from the screen: the middle of the screen, 60 % of each side, must be one
colour, and that colour must be one of the deck's (or black: a blanked show).
"""

import os
import shutil
import subprocess
import tempfile

import polling
from slide_deck import COLOURS, write_browser_deck, write_impress_deck

BLACK = (0, 0, 0)
# How far the mean of the middle may lie from a slide's colour, per channel, and how uneven it
# may be (a transition half way, a dialog over the show, the editor's grey are all far off).
TOLERANCE = 12
UNEVEN = 0.03


def chromium():
    return next((path for path in ("/usr/bin/chromium", "/usr/bin/chromium-browser")
                 if os.path.exists(path)), None)


def screen_colour(desktop, folder):
    """The mean colour of the middle of the screen and how uneven it is (0 = one colour)."""
    shot = os.path.join(folder, "screen.png")
    desktop.screenshot(shot)
    answer = subprocess.run(
        ["convert", shot, "-gravity", "center", "-crop", "60%x60%+0+0", "+repage", "-format",
         "%[fx:round(255*mean.r)] %[fx:round(255*mean.g)] %[fx:round(255*mean.b)] "
         "%[fx:standard_deviation]", "info:"],
        capture_output=True, text=True, check=True)
    red, green, blue, spread = answer.stdout.split()
    return (int(red), int(green), int(blue)), float(spread)


def slide_of(colour, spread, colours=COLOURS):
    """1, 2, … for the deck's slides, 0 for black, None for anything else."""
    if spread > UNEVEN:
        return None
    for number, wanted in enumerate((BLACK, *colours)):
        if all(abs(a - b) <= TOLERANCE for a, b in zip(colour, wanted)):
            return number
    return None


class Show:
    """A deck shown full screen on `desktop` by `program` ("impress" or "browser")."""

    def __init__(self, desktop, program="impress", colours=COLOURS):
        self.desktop = desktop
        self.program = program
        self.colours = colours
        self.folder = None
        self.process = None

    @staticmethod
    def missing(program):
        """What this machine lacks to show a deck with `program`."""
        if program == "impress":
            needed = {"soffice": "libreoffice-impress", "openbox": "openbox",
                      "convert": "imagemagick"}
            absent = [package for tool, package in needed.items() if shutil.which(tool) is None]
            if not os.path.exists("/usr/lib/libreoffice/program/libvclplug_gtk3lo.so"):
                absent.append("libreoffice-gtk3")
            return absent
        from slide_deck import browser_deck_installed
        absent = [] if chromium() else ["chromium"]
        if not browser_deck_installed():
            absent.append("libjs-s5")
        return absent + (["openbox"] if shutil.which("openbox") is None else [])

    def start(self, editing=False):
        """Starts the show (with `editing`, Impress opens the deck in its editor instead, for F5
        to start the show) and waits until the first slide is painted and has the focus."""
        self.folder = tempfile.mkdtemp(prefix="vessaro-show-")
        env = dict(self.desktop.env, HOME=os.path.join(self.folder, "home"))
        os.makedirs(env["HOME"])
        if self.program == "impress":
            deck = write_impress_deck(os.path.join(self.folder, "deck.fodp"), self.colours)
            env.update(SAL_USE_VCLPLUGIN="gtk3", NO_AT_BRIDGE="1")
            command = ["soffice", f"-env:UserInstallation=file://{self.folder}/profile",
                       "--norestore", "--nologo", "--nofirststartwizard",
                       *([] if editing else ["--show"]), deck]
            title = "LibreOffice Impress" if editing else "Presenting: "
        else:
            deck = write_browser_deck(os.path.join(self.folder, "deck.html"), self.colours)
            command = [chromium(), "--no-sandbox", "--kiosk", "--no-first-run",
                       "--disable-gpu", "--ozone-platform=x11", "--disable-extensions",
                       "--disable-background-networking", "--disable-component-update",
                       "--disable-default-apps", "--disable-sync", "--password-store=basic",
                       f"--user-data-dir={self.folder}/browser", f"file://{deck}"]
            title = "Deck"
        try:
            self.process = self.desktop.start_part(self.program, command, env=env)
            polling.wait_until(lambda: self.focused(title), 90,
                               f"{self.program}'s window to have the focus")
            if not editing:
                self.wait_for_slide(1)
        except BaseException:
            self.stop()  # a show that did not come up leaves nothing behind
            raise
        return self

    def focused(self, title):
        answer = subprocess.run(["xdotool", "getwindowfocus", "getwindowname"],
                                env=self.desktop.env, capture_output=True, text=True)
        return answer.returncode == 0 and title in answer.stdout

    def slide(self):
        """The slide on screen now, as slide_of says."""
        colour, spread = screen_colour(self.desktop, self.folder)
        return slide_of(colour, spread, self.colours)

    def wait_for_slide(self, number, limit=10):
        """Waits until `number` is on screen, and says what was there instead if it never is."""
        seen = []

        def shown():
            seen.append(screen_colour(self.desktop, self.folder))
            return slide_of(*seen[-1], self.colours) == number

        try:
            polling.wait_until(shown, limit, f"slide {number} on screen")
        except AssertionError as error:
            raise AssertionError(f"{error}; the middle of the screen had the mean colour and "
                                 f"spread {seen[-1] if seen else None}") from None

    def stays_on(self, number, duration=1.5):
        """Whether `number` stays on screen for `duration` seconds (nothing moved)."""
        import time
        deadline = time.monotonic() + duration
        while time.monotonic() < deadline:
            if self.slide() != number:
                return False
            time.sleep(0.2)
        return True

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            import signal
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
            except ProcessLookupError:
                pass
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None
