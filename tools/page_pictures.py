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

import os
import shutil
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))

from direct_services import DirectServices  # noqa: E402
from phone_browser import PhoneBrowser  # noqa: E402
from virtual_desktop import VirtualDesktop, with_private_home  # noqa: E402


def main(arguments):
    defaults = [os.path.join(ROOT, "build/default/stage"),
                os.path.join(ROOT, "docs/show-control.png"),
                os.path.join(ROOT, "docs/presenter.png")]
    stage, control_output, presenter_output = arguments + defaults[len(arguments):]
    stage = os.path.abspath(stage)
    home = tempfile.mkdtemp(prefix="vessaro-pictures-")
    data = os.path.join(home, "data")
    os.makedirs(data)
    with VirtualDesktop(tray=None) as desktop:
        try:
            env = with_private_home(dict(desktop.env, HALVEXO_DATA_DIR=data), home)
            with DirectServices(stage, env, os.path.join(home, "services.out")) as services:
                take_pictures(env, services.port, services.key, control_output,
                              presenter_output)
        finally:
            shutil.rmtree(home, ignore_errors=True)


def take_pictures(env, port, key, control_output, presenter_output):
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


if __name__ == "__main__":
    main(sys.argv[1:])
