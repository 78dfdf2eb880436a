#!/usr/bin/python3
"""End to end with a real presentation program, on a private virtual X11 desktop with a window
manager and a tray.

  phone    The staged vessaro program serves; LibreOffice Impress shows a deck of three slides of
           different colours; a phone-size headless Chromium opens the presenter page through the
           paired address, goes Live, taps Next twice and Previous once: the second slide is on
           screen. Then on Standby the page's buttons are off, and a tap sent anyway (a stale
           page) is refused and moves nothing.
  keys     The key sender's seven commands, given to it directly, against Impress (the deck in
           its editor, so that start and end can be seen) and an S5 deck in Chromium's kiosk
           mode: each does what the program does with that key. Prints the table.

Usage: slides_e2e.py {phone,keys} <path of stage/bin/vessaro>
Exit status: 0 passed, 1 failed, 77 skipped (tools missing; with CI=true that fails instead).
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import traceback
import urllib.error
import urllib.request
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

import polling  # noqa: E402
from own_vessaro import resources_of  # noqa: E402
from skipping import run_case  # noqa: E402

RUNNING = re.compile(r"Vessaro is running at (http://127\.0\.0\.1:(\d+)/)")
XTEST_LINE = "Slide control sends key presses through XTest."
PAIRED = re.compile(r"^http://[^/]+:(\d+)(/remote#key=[0-9A-Za-z_-]+)$")
DESKTOP_TOOLS = ["Xvfb", "xdpyinfo", "dbus-daemon", "trayer", "xdotool", "xprop", "import",
                 "convert", "openbox"]


def stage_of(program):
    return os.path.dirname(os.path.dirname(os.path.abspath(program)))


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as file:
            return file.read()
    except OSError:
        return ""


def loopback(paired):
    """The paired address with the computer's own loopback address in place of its address on
    the local network: the same server, and nothing of the test leaves this machine."""
    found = PAIRED.match(paired)
    assert found, f"the pairing printed no presenter address: {paired!r}"
    return f"http://127.0.0.1:{found.group(1)}{found.group(2)}"


def post_command(address, command):
    """A tap sent straight to the server with the page's key, as a page that missed a change of
    the session would send it. Returns (status, body)."""
    port, key = re.match(r"http://127\.0\.0\.1:(\d+)/remote#key=(.+)$", address).groups()
    request = urllib.request.Request(
        f"http://127.0.0.1:{port}/command", method="POST",
        data=json.dumps({"id": str(uuid.uuid4()), "command": command}).encode(),
        headers={"Content-Type": "application/json", "x-vessaro-key": key})
    try:
        with urllib.request.urlopen(request, timeout=10) as answer:
            return answer.status, json.load(answer)
    except urllib.error.HTTPError as error:
        return error.code, json.load(error)


def tap_and_wait(phone, button):
    """Taps a button of the presenter page and waits for the page's answer to that tap."""
    phone.evaluate("(() => { const m = document.getElementById('message');"
                   " m.textContent = ''; m.className = ''; })()")
    phone.tap(f"#{button}")
    phone.wait_for("(() => { const m = document.getElementById('message');"
                   " return m.className !== '' && m.textContent !== ''; })()")
    return phone.evaluate("[document.getElementById('message').className,"
                          " document.getElementById('message').textContent]")


def phone_case(program):
    from phone_browser import PhoneBrowser
    from presentation import Show
    from virtual_desktop import VirtualDesktop, with_private_home

    home = tempfile.mkdtemp(prefix="vessaro-slides-")
    desktop = VirtualDesktop(tray="trayer")
    vessaro = show = phone = log = None
    try:
        desktop.start()
        desktop.start_window_manager()
        env = with_private_home(desktop.env, home)
        data = os.path.join(env["XDG_DATA_HOME"], "Vessaro")
        log = os.path.join(data, "app.log")
        vessaro = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL,
                                   start_new_session=True)
        polling.wait_until(lambda: RUNNING.search(read(log)), 60, "the show services to serve")
        polling.wait_until(lambda: XTEST_LINE in read(log), 20, f"{XTEST_LINE!r} in app.log")

        show = Show(desktop, "impress").start()

        node, launch = resources_of(program)
        paired = subprocess.run(
            [node, launch, "pairing"],
            env=dict(env, HALVEXO_DATA_DIR=data), capture_output=True, text=True, timeout=30)
        assert paired.returncode == 0, f"pairing failed: {paired.stderr}"
        address = loopback(paired.stdout.splitlines()[0])

        phone = PhoneBrowser(env).start()
        phone.open(address)
        phone.wait_for("document.getElementById('state').textContent === 'Standby'")
        assert "key=" not in phone.evaluate("location.href"), "the key stayed in the address"
        answer = tap_and_wait(phone, "live")
        assert answer == ["done", "The session is live."], answer
        phone.wait_for("!document.getElementById('next').disabled")

        for button in ("next", "next", "previous"):
            kind, words = tap_and_wait(phone, button)
            assert kind == "done", f"{button}: the page said {words!r}"
        show.wait_for_slide(2)
        assert show.stays_on(2), "the show moved on by itself after Previous"
        shot = os.path.join(show.folder, "second-slide.png")
        desktop.screenshot(shot)

        answer = tap_and_wait(phone, "standby")
        assert answer == ["done", "The session is on standby."], answer
        phone.wait_for("document.getElementById('next').disabled")
        phone.wait_for("document.getElementById('reason').textContent.includes('standby')")
        phone.tap("#next")  # an off button: nothing is sent
        status, body = post_command(address, "next")
        assert status == 409 and "standby" in body.get("error", ""), (status, body)
        assert show.stays_on(2, duration=2), "a tap on Standby moved the slide"

        quit_answer = subprocess.run([program, "--quit"], env=env, stdin=subprocess.DEVNULL,
                                     capture_output=True, text=True, timeout=60)
        assert quit_answer.returncode == 0, f"the quit was refused: {quit_answer.stderr}"
        assert vessaro.wait(timeout=60) == 0
        vessaro = None
    except Exception:
        traceback.print_exc()
        if log:
            print("app.log:\n" + read(log)[-3000:])
        raise
    finally:
        if phone:
            phone.stop()
        if show:
            show.stop()
        if vessaro is not None and vessaro.poll() is None:
            os.killpg(vessaro.pid, 9)
            vessaro.wait()
        desktop.stop()
        shutil.rmtree(home, ignore_errors=True)


class Sender:
    """vessaro-keys on the desktop, given commands one at a time."""

    def __init__(self, path, env):
        self.process = subprocess.Popen([path], env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True, bufsize=1)
        first = self.process.stdout.readline().strip()
        assert first == "ready xtest", f"the sender said {first!r}"

    def press(self, command):
        self.process.stdin.write(command + "\n")
        answer = self.process.stdout.readline().strip()
        assert answer == "ok", f"{command}: the sender answered {answer!r}"

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)


# What each command must do: the slide then on screen (0: a black screen), or "editor" for the
# show ended; a slide that was already there must stay there. Impress's show starts with its
# deck open in the editor; B blanks and B again shows the slide; Escape ends the show. S5 knows
# no F5, Escape or B: nothing moves on Escape or B, and the browser takes F5 as a reload, which
# starts the deck again at its first slide.
IMPRESS_STEPS = [("start", 1), ("next", 2), ("last", 3), ("previous", 2), ("first", 1),
                 ("blank", 0), ("blank", 1), ("next", 2), ("end", "editor"), ("start", 1)]
BROWSER_STEPS = [("next", 2), ("last", 3), ("previous", 2), ("first", 1), ("next", 2),
                 ("blank", 2), ("end", 2), ("start", 1)]


def keys_case(program):
    try:
        check_keys(program)
    except Exception:
        traceback.print_exc()
        raise


def check_keys(program):
    from presentation import Show
    from virtual_desktop import VirtualDesktop

    sender_path = os.path.join(stage_of(program), "lib/vessaro/vessaro-keys")
    table = []
    for name, steps in (("impress", IMPRESS_STEPS), ("browser", BROWSER_STEPS)):
        desktop = VirtualDesktop(tray=None)
        show = sender = None
        try:
            desktop.start()
            desktop.start_window_manager()
            show = Show(desktop, name).start(editing=name == "impress")
            sender = Sender(sender_path, desktop.env)
            before = "editor" if name == "impress" else 1
            for command, expected in steps:
                sender.press(command)
                if expected == before and expected != "editor":
                    assert show.stays_on(expected, duration=1), f"{name}: {command} moved the slide"
                elif expected == "editor":
                    polling.wait_until(lambda: show.focused("LibreOffice Impress"), 10,
                                       "the editor back in front")
                else:
                    show.wait_for_slide(expected)
                table.append((name, command, expected))
                before = expected
            sender.stop()
            sender = None
        finally:
            if sender:
                sender.process.kill()
                sender.process.wait()
            if show:
                show.stop()
            desktop.stop()
    for row in table:
        print("%-8s %-9s -> %s" % row)


CASES = {
    "phone": (phone_case, DESKTOP_TOOLS + ["soffice", "chromium"]),
    "keys": (keys_case, DESKTOP_TOOLS + ["soffice", "chromium", "libjs-s5"]),
}


def missing(needed):
    from presentation import Show, chromium
    from slide_deck import browser_deck_installed
    absent = [tool for tool in needed
              if tool not in ("soffice", "chromium", "libjs-s5") and shutil.which(tool) is None]
    if "soffice" in needed:
        absent += Show.missing("impress")
    # The phone's browser needs no slide deck; only the deck shown in the browser needs S5.
    if "chromium" in needed and not chromium():
        absent.append("chromium")
    if "libjs-s5" in needed and not browser_deck_installed():
        absent.append("libjs-s5")
    return absent


if __name__ == "__main__":
    sys.exit(run_case("slides_e2e.py", CASES, sys.argv[1:], missing,
                      "the presentation programs or the virtual desktop are not installed"))
