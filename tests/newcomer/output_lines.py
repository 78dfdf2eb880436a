"""A child's output read line by line as it comes, for the newcomer's checks."""

import subprocess
import threading
import time


class OutputLines:
    """The standard output of `process` (with its errors merged in), read on a thread of its own;
    each line is kept with the time it came, in seconds after `began`."""

    def __init__(self, process, began=None):
        self.process = process
        self.began = time.monotonic() if began is None else began
        self.stamped = []  # (seconds after `began`, line)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.stamped.append((time.monotonic() - self.began, line.rstrip("\n")))

    @property
    def lines(self):
        return [line for _, line in self.stamped]

    def text(self):
        return "\n".join(self.lines)

    def wait_for(self, wanted, limit=120, pause=0.1):
        """(time, line) of the first line that holds `wanted`; fails after `limit` seconds, or
        once the process has ended without printing it."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            for at, line in list(self.stamped):
                if wanted in line:
                    return at, line
            if self.process.poll() is not None and not self._reader.is_alive():
                break
            time.sleep(pause)
        tail = "\n".join(self.lines[-40:])
        raise AssertionError(f"no line with {wanted!r} within {limit} s; the last lines:\n{tail}")

    def finish(self, limit=120):
        """The process's exit status once it has ended; killed, and a failure, past `limit`."""
        try:
            status = self.process.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError(f"it did not end within {limit} s:\n{self.text()}")
        self._reader.join(10)
        return status
