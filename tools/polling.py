"""Waiting for a condition, the one way the desktop tools and end-to-end tests do it."""

import time


def wait_until(condition, limit, what, error=AssertionError, pause=lambda: time.sleep(0.1)):
    """Waits until condition() gives a true value and returns it; raises `error` naming `what`
    after `limit` seconds. `pause` runs between looks (a driver keeps its events flowing)."""
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise error(f"timed out after {limit} s waiting for {what}")
        pause()
