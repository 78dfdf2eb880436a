#!/usr/bin/env bash
# Builds Vessaro and starts it with the reference show services. On a machine without a display
# it runs on a private virtual desktop, prints the show-control address and a screenshot of the
# status menu, and quits on Ctrl-C (which a live session refuses).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
program=build/default/stage/bin/vessaro
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$program"
fi
exec /usr/bin/python3 tools/run_virtual.py --screenshot build/default/status-menu.png "$program"
