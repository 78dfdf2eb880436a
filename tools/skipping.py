"""How an end-to-end test that cannot run here ends: skipped (status 77) on a developer's
machine, failed where CI=true, since there every tool is installed and a test that quietly
skips guards nothing."""

import os
import sys

SKIP = 77


def cannot_run(reason):
    """Prints why and gives the exit status to end with."""
    if os.environ.get("CI") == "true":
        print(f"failed: {reason} (CI=true: every tool must be installed)", flush=True)
        return 1
    print(f"skipped: {reason}", flush=True)
    return SKIP


def run_case(script, cases, arguments, missing, absent_words):
    """The main of an end-to-end script with named cases: `cases` maps a case's name to its
    function and what it needs; `missing(needed)` lists what of that is not installed, which
    `absent_words` names in the skip or failure line. Returns the exit status."""
    import time

    if len(arguments) != 2 or arguments[0] not in cases:
        print(f"usage: {script} {{{','.join(cases)}}} PROGRAM", file=sys.stderr)
        return 2
    case, needed = cases[arguments[0]]
    absent = missing(needed)
    if absent:
        return cannot_run(f"{absent_words} ({', '.join(sorted(set(absent)))})")
    if not os.access(arguments[1], os.X_OK):
        print(f"the program {arguments[1]} is not built", file=sys.stderr)
        return 1
    began = time.monotonic()
    try:
        case(arguments[1])
    except Exception:
        return 1
    print(f"passed in {time.monotonic() - began:.1f} s")
    return 0
