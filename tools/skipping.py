"""How an end-to-end test that cannot run here ends: skipped (status 77) on a developer's
machine, failed where CI=true, since there every tool is installed and a test that quietly
skips guards nothing."""

import os

SKIP = 77


def cannot_run(reason):
    """Prints why and gives the exit status to end with."""
    if os.environ.get("CI") == "true":
        print(f"failed: {reason} (CI=true: every tool must be installed)", flush=True)
        return 1
    print(f"skipped: {reason}", flush=True)
    return SKIP
