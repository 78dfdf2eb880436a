"""A headless Chromium the size of a phone (390×844 CSS pixels, touch, device scale 3), driven
over the DevTools protocol on a pipe (no port), for the end-to-end tests and the pictures.

Taps are real touch events at the middle of an element, as a thumb gives them.
"""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time

import polling

WIDTH, HEIGHT, SCALE = 390, 844, 3
# How long one answer of the browser may take.
PATIENCE = 30


class BrowserError(RuntimeError):
    pass


def chromium():
    return next((path for path in ("/usr/bin/chromium", "/usr/bin/chromium-browser")
                 if os.path.exists(path)), None)


class PhoneBrowser:
    def __init__(self, env=None, dark=False):
        self.env = dict(env or os.environ)
        self.dark = dark
        self.profile = None
        self.process = None
        self.session = None
        self._next = 1
        self._answers = {}
        self._arrived = threading.Condition()
        self._buffer = b""

    def start(self):
        self.profile = tempfile.mkdtemp(prefix="vessaro-phone-")
        commands_read, commands_write = os.pipe()
        answers_read, answers_write = os.pipe()

        def as_fds_3_and_4():
            # Through numbers above both, so that neither end overwrites the other.
            high_read = os.dup2(commands_read, 100)
            high_write = os.dup2(answers_write, 101)
            os.dup2(high_read, 3)
            os.dup2(high_write, 4)
            os.close(high_read)
            os.close(high_write)

        env = dict(self.env)
        env.pop("DISPLAY", None)  # headless: the phone is not on the show computer's screen
        try:
            self.process = subprocess.Popen(
                [chromium(), "--headless=new", "--no-sandbox", "--disable-gpu",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-default-apps", "--disable-sync", "--no-first-run",
                 "--disable-extensions", "--mute-audio", "--remote-debugging-pipe",
                 "--hide-scrollbars", f"--user-data-dir={self.profile}", "about:blank"],
                env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, preexec_fn=as_fds_3_and_4,
                # The pipes are not inheritable; only the two copies at 3 and 4 reach the browser.
                close_fds=False, start_new_session=True)
        finally:
            os.close(commands_read)
            os.close(answers_write)
        self._commands = os.fdopen(commands_write, "wb", buffering=0)
        self._reader = threading.Thread(target=self._read, args=(answers_read,), daemon=True)
        self._reader.start()
        try:
            self.send("Browser.getVersion")
        except BaseException:
            self.stop()  # a browser that could not start leaves no profile behind
            raise
        return self

    def _read(self, fd):
        with os.fdopen(fd, "rb", buffering=0) as answers:
            while True:
                chunk = answers.read(65536)
                if not chunk:
                    break
                self._buffer += chunk
                while b"\0" in self._buffer:
                    message, self._buffer = self._buffer.split(b"\0", 1)
                    value = json.loads(message)
                    if "id" in value:
                        with self._arrived:
                            self._answers[value["id"]] = value
                            self._arrived.notify_all()
        with self._arrived:
            self._answers[None] = {"error": {"message": "the browser ended"}}
            self._arrived.notify_all()

    def send(self, method, params=None, session=None):
        number = self._next
        self._next += 1
        message = {"id": number, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        self._commands.write(json.dumps(message).encode() + b"\0")
        with self._arrived:
            if not self._arrived.wait_for(lambda: number in self._answers or None in self._answers,
                                          PATIENCE):
                raise BrowserError(f"the browser did not answer {method} in {PATIENCE} s")
            value = self._answers.pop(number, None) or self._answers[None]
        if "error" in value:
            raise BrowserError(f"{method}: {value['error'].get('message')}")
        return value.get("result", {})

    def tab(self, method, params=None):
        return self.send(method, params, self.session)

    def open(self, address, width=WIDTH, height=HEIGHT, scale=SCALE, mobile=True):
        """Opens `address` in a phone-size tab (or, with mobile=False, a desktop browser's of
        the size given), which later calls act on."""
        target = self.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.send("Target.attachToTarget",
                                 {"targetId": target, "flatten": True})["sessionId"]
        self.tab("Emulation.setDeviceMetricsOverride",
                 {"width": width, "height": height, "deviceScaleFactor": scale, "mobile": mobile})
        self.tab("Emulation.setTouchEmulationEnabled", {"enabled": mobile, "maxTouchPoints": 5})
        self.tab("Emulation.setEmulatedMedia", {"features": [
            {"name": "prefers-color-scheme", "value": "dark" if self.dark else "light"}]})
        self.tab("Page.enable")
        self.tab("Page.navigate", {"url": address})
        self.wait_for("document.readyState === 'complete'")

    def evaluate(self, expression):
        answer = self.tab("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if "exceptionDetails" in answer:
            raise BrowserError(f"{expression}: {answer['exceptionDetails'].get('text')}")
        return answer["result"].get("value")

    def wait_for(self, expression, limit=15):
        """Waits until `expression` is true in the page; says what it was last when it never is."""
        seen = {"last": None}

        def true_now():
            try:
                seen["last"] = self.evaluate(expression)
            except BrowserError as error:
                seen["last"] = str(error)  # still loading
            return seen["last"] is True

        try:
            polling.wait_until(true_now, limit, expression, pause=lambda: time.sleep(0.05))
        except AssertionError as error:
            raise AssertionError(f"{error}; it was {seen['last']!r}") from None

    def tap(self, selector):
        """A touch at the middle of the element `selector` (a tap on a disabled button does
        nothing, as on a phone)."""
        box = self.evaluate(
            f"(() => {{ const e = document.querySelector({json.dumps(selector)});"
            " if (!e) return null; e.scrollIntoView({block: 'center'});"
            " const r = e.getBoundingClientRect();"
            " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
        if box is None:
            raise AssertionError(f"the page has no {selector}")
        point = {"x": box[0], "y": box[1], "radiusX": 8, "radiusY": 8, "force": 1, "id": 0}
        self.tab("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [point]})
        self.tab("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def screenshot(self, path):
        import base64
        data = self.tab("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as file:
            file.write(base64.b64decode(data))

    def stop(self):
        if self.process is not None:
            try:
                self.send("Browser.close")
            except (BrowserError, OSError):
                pass
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(self.process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.process.wait()
            self.process = None
        if self.profile:
            shutil.rmtree(self.profile, ignore_errors=True)
            self.profile = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
