#!/usr/bin/python3
"""The time from a tap to the key press, as an X client with the focus receives it, side by side
with `xdotool key` run once per tap (what a person scripting it would do), in one run on a
private virtual desktop. Also the key sender's memory.

A tap is the presenter page's request, POST /command on loopback with the key, to the show
services started directly with a private data folder (HALVEXO_DATA_DIR) and the staged
vessaro-keys, which uses XTest here. The clock starts before the request is sent and stops when
the key recorder (tests/keys) reads the KeyPress (both CLOCK_MONOTONIC). Taps go one after another.

Usage: bench/tap_to_key_bench.py [--taps N] [STAGE [RECORDER]]
  STAGE defaults to build/default/stage, RECORDER to build/default/tests/key_recorder.
"""

import argparse
import http.client
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import uuid

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))

from direct_services import DirectServices  # noqa: E402
from virtual_desktop import VirtualDesktop  # noqa: E402



class Recorder:
    def __init__(self, path, env):
        # The recorder ends when its input closes: stop() closes it.
        self.process = subprocess.Popen([path, "--stamps"], env=env, stdout=subprocess.PIPE,
                                        stdin=subprocess.PIPE)
        first = self.process.stdout.readline().strip()
        if first != b"ready":
            raise RuntimeError(f"the key recorder said {first!r}")

    def next_press(self):
        """(key name, the time it was read in ns) of the next key press."""
        while True:
            words = self.process.stdout.readline().split()
            if len(words) != 3 or words[0] not in (b"press", b"release"):
                raise RuntimeError(f"the key recorder said {words!r}")
            if words[0] == b"press":
                return words[1].decode(), int(words[2])

    def stop(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=10)


def figures(name, samples):
    ordered = sorted(samples)
    p99 = ordered[min(len(ordered) - 1, int(round(0.99 * len(ordered))) - 1)]
    return {"way": name, "taps": len(samples), "median_ms": statistics.median(ordered) / 1e6,
            "p99_ms": p99 / 1e6, "max_ms": ordered[-1] / 1e6}


def status_kb(pid, field):
    with open(f"/proc/{pid}/status") as file:
        for line in file:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return None


def tap_run(recorder, port, key, taps):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    headers = {"Content-Type": "application/json", "x-vessaro-key": key}
    connection.request("POST", "/session", json.dumps({"state": "live"}), headers)
    answer = connection.getresponse()
    answer.read()
    if answer.status != 200:
        raise RuntimeError(f"the session did not go live: HTTP status {answer.status}")
    samples = []
    for number in range(taps):
        command, wanted = ("next", "Next") if number % 2 == 0 else ("previous", "Prior")
        body = json.dumps({"id": str(uuid.uuid4()), "command": command})
        began = time.monotonic_ns()
        connection.request("POST", "/command", body, headers)
        pressed_key, pressed_at = recorder.next_press()
        answer = connection.getresponse()
        answer.read()
        if answer.status != 200 or pressed_key != wanted:
            raise RuntimeError(f"tap {number}: HTTP status {answer.status}, key {pressed_key}")
        samples.append(pressed_at - began)
    connection.request("POST", "/session", json.dumps({"state": "standby"}), headers)
    connection.getresponse().read()
    connection.close()
    return samples


def xdotool_run(env, recorder, taps):
    samples = []
    for number in range(taps):
        wanted = "Next" if number % 2 == 0 else "Prior"
        began = time.monotonic_ns()
        subprocess.run(["xdotool", "key", wanted], env=env, check=True)
        pressed_key, pressed_at = recorder.next_press()
        if pressed_key != wanted:
            raise RuntimeError(f"xdotool tap {number}: key {pressed_key}")
        samples.append(pressed_at - began)
    return samples


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--taps", type=int, default=1000)
    parser.add_argument("stage", nargs="?", default=os.path.join(ROOT, "build/default/stage"))
    parser.add_argument("recorder", nargs="?",
                        default=os.path.join(ROOT, "build/default/tests/key_recorder"))
    options = parser.parse_args()
    data = tempfile.mkdtemp(prefix="vessaro-bench-data-")
    output = data + ".out"
    recorder = None
    with VirtualDesktop(tray=None) as desktop:
        try:
            env = dict(desktop.env, HALVEXO_DATA_DIR=data)
            recorder = Recorder(options.recorder, env)
            with DirectServices(options.stage, env, output) as services:
                measure(env, recorder, services, options.taps)
        finally:
            if recorder is not None:
                recorder.stop()
            shutil.rmtree(data, ignore_errors=True)
            try:
                os.unlink(output)
            except OSError:
                pass


def measure(env, recorder, services, taps):
    port, key = services.port, services.key
    sender = subprocess.run(["pgrep", "-P", str(services.process.pid), "-x", "vessaro-keys"],
                            capture_output=True, text=True).stdout.split()
    # A warm-up, as a show's first taps come after the page was opened.
    tap_run(recorder, port, key, 20)
    results = [figures("tap (POST /command) → vessaro-keys → XTest",
                       tap_run(recorder, port, key, taps)),
               figures("xdotool key, once per tap", xdotool_run(env, recorder, taps))]
    print(f"{'way':48} {'taps':>5} {'median ms':>10} {'p99 ms':>8} {'max ms':>8}")
    for row in results:
        print(f"{row['way']:48} {row['taps']:5} {row['median_ms']:10.3f} "
              f"{row['p99_ms']:8.3f} {row['max_ms']:8.3f}")
    tap, xdotool = results
    print("xdotool / tap, per tap: "
          f"median {xdotool['median_ms'] / tap['median_ms']:.1f}×, "
          f"p99 {xdotool['p99_ms'] / tap['p99_ms']:.1f}×")
    if sender:
        print(f"vessaro-keys (pid {sender[0]}): RSS {status_kb(sender[0], 'VmRSS')} kB, "
              f"peak {status_kb(sender[0], 'VmHWM')} kB")
    else:
        print("vessaro-keys was not found among the show services' children")


if __name__ == "__main__":
    main()
