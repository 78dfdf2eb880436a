"""The staged show services started directly (without Vessaro) on a desktop's environment, for
tools and benchmarks that need them serving with slide control: `with DirectServices(stage, env,
output) as services:` (their data folder is env["HALVEXO_DATA_DIR"], their output goes to the
file `output`) waits until they serve and send keys through XTest, gives `port`, `key` and
`process`, and ends them afterwards within a bound (the whole group killed past it)."""

import json
import os
import re
import signal
import subprocess

import polling

RUNNING = re.compile(rb"Vessaro is running at http://127\.0\.0\.1:(\d+)/")
END_LIMIT = 10  # seconds a stop may take before the group is killed


class DirectServices:
    def __init__(self, stage, env, output, limit=30):
        self.stage, self.env, self.output, self.limit = stage, env, output, limit
        self.process = None
        self.port = self.key = None

    def __enter__(self):
        with open(self.output, "wb") as sink:
            self.process = subprocess.Popen(
                [os.path.join(self.stage, "share/vessaro/node/bin/node"),
                 os.path.join(self.stage, "share/vessaro/app/scripts/launch.mjs")],
                env=self.env, stdin=subprocess.DEVNULL, stdout=sink, stderr=subprocess.STDOUT,
                start_new_session=True)
        try:
            text = polling.wait_until(self._served, self.limit,
                                      "the show services to serve with XTest", RuntimeError)
            self.port = int(RUNNING.search(text).group(1))
            with open(os.path.join(self.env["HALVEXO_DATA_DIR"], "launcher.lock")) as file:
                self.key = json.load(file)["secret"]
        except BaseException:
            self._end()
            raise
        return self

    def __exit__(self, *exc):
        self._end()
        return False

    def _served(self):
        with open(self.output, "rb") as file:
            text = file.read()
        return RUNNING.search(text) and b"through XTest" in text and text

    def _end(self):
        if self.process is None or self.process.poll() is not None:
            return
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=END_LIMIT)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
