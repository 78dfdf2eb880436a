#!/usr/bin/python3
"""Takes the pictures of the show services' two pages shown in the README, in light mode: the
show-control page as a desktop browser shows it (with the pairing address and its QR code), and
the presenter page on a phone-size screen (390×844, Live). The staged show services run with a
fresh data folder on a private virtual desktop, so that slide control works (XTest), and end
afterwards: the key in the pictures is dead by then.

Usage: tools/page_pictures.py [STAGE [SHOW_CONTROL_OUTPUT [PRESENTER_OUTPUT]]]
  STAGE defaults to build/default/stage, the outputs to docs/show-control.png and
  docs/presenter.png.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))

import polling  # noqa: E402
from phone_browser import PhoneBrowser  # noqa: E402
from virtual_desktop import VirtualDesktop, with_private_home  # noqa: E402

RUNNING = re.compile(rb"Vessaro is running at http://127\.0\.0\.1:(\d+)/")


def main(arguments):
    defaults = [os.path.join(ROOT, "build/default/stage"),
                os.path.join(ROOT, "docs/show-control.png"),
                os.path.join(ROOT, "docs/presenter.png")]
    stage, control_output, presenter_output = arguments + defaults[len(arguments):]
    stage = os.path.abspath(stage)
    home = tempfile.mkdtemp(prefix="vessaro-pictures-")
    data = os.path.join(home, "data")
    os.makedirs(data)
    services = None
    with VirtualDesktop(tray=None) as desktop:
        try:
            env = with_private_home(dict(desktop.env, HALVEXO_DATA_DIR=data), home)
            output = os.path.join(home, "services.out")
            with open(output, "wb") as sink:
                services = subprocess.Popen(
                    [os.path.join(stage, "share/vessaro/node/bin/node"),
                     os.path.join(stage, "share/vessaro/app/scripts/launch.mjs")],
                    env=env, stdin=subprocess.DEVNULL, stdout=sink, stderr=subprocess.STDOUT,
                    start_new_session=True)

            def served():
                with open(output, "rb") as file:
                    text = file.read()
                return RUNNING.search(text) and b"through XTest" in text and text

            text = polling.wait_until(served, 30, "the show services to serve", RuntimeError)
            port = int(RUNNING.search(text).group(1))
            with open(os.path.join(data, "launcher.lock")) as file:
                key = json.load(file)["secret"]

            with PhoneBrowser(env) as browser:
                browser.open(f"http://127.0.0.1:{port}/#key={key}", width=900, height=700,
                             scale=1, mobile=False)
                browser.wait_for("!document.getElementById('pairing').hidden && "
                                 "document.querySelector('#qr svg') !== null")
                height = browser.evaluate("document.documentElement.scrollHeight")
                browser.tab("Emulation.setDeviceMetricsOverride",
                            {"width": 900, "height": height, "deviceScaleFactor": 1,
                             "mobile": False})
                browser.screenshot(control_output)
                print(f"The show-control page: {os.path.abspath(control_output)}")

            with PhoneBrowser(env) as phone:
                phone.open(f"http://127.0.0.1:{port}/remote#key={key}")
                phone.wait_for("document.getElementById('state').textContent === 'Standby'")
                phone.tap("#live")
                phone.wait_for("!document.getElementById('next').disabled")
                phone.wait_for("document.getElementById('message').textContent !== ''")
                phone.evaluate("window.scrollTo(0, 0)")
                phone.screenshot(presenter_output)
                print(f"The presenter page: {os.path.abspath(presenter_output)}")
                phone.tap("#standby")
                phone.wait_for("document.getElementById('next').disabled")
        finally:
            if services is not None:
                services.send_signal(signal.SIGTERM)
                try:
                    services.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    os.killpg(services.pid, signal.SIGKILL)
                    services.wait()
            shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1:])
