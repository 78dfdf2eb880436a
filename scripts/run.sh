#!/usr/bin/env bash
# Builds Vessaro and starts it with the reference show services: on this desktop when there is
# one, otherwise on a private virtual desktop (with a screenshot of the status menu). Either way
# it prints where the show-control page is served, where the log is and how to set the session
# from a terminal, quits on Ctrl-C (which a live session refuses) and ends with the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --run
cmake --preset default >/dev/null
# Only what running needs (the program, its resource folder and what `cmake --install` lays out
# besides): tests and benchmarks wait.
cmake --build --preset default --target vessaro
program=build/default/stage/bin/vessaro
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec /usr/bin/python3 tools/run_virtual.py --here "$program"
fi
exec /usr/bin/python3 tools/run_virtual.py --screenshot build/default/status-menu.png "$program"
