#!/usr/bin/env bash
# Builds Vessaro and starts it with the reference show services: on this desktop when there is
# one, otherwise on a private virtual desktop (with a screenshot of the status menu). Either way
# it uses your own data folder, log and kept port, prints where the show-control page is served,
# where the log is and how to set the session from a terminal, quits on Ctrl-C (which a live
# session refuses) and ends with the program.
if [ -z "${BASH_VERSION:-}" ]; then
  echo "run.sh needs bash: run it as scripts/run.sh or bash scripts/run.sh" >&2
  exit 2
fi
set -euo pipefail

usage="Usage: scripts/run.sh

Installs what building and running needs (Debian packages, through sudo unless you are root),
builds the program into build/default and starts it: on your desktop when DISPLAY or
WAYLAND_DISPLAY is set, else on a private virtual desktop. Vessaro uses your own data folder
(\$XDG_DATA_HOME/Vessaro, else ~/.local/share/Vessaro). Ctrl-C quits it the ordinary way; a
live session refuses. The first run on a fresh system takes about 1 to 7 minutes (packages,
then the build, by the network and the machine); later runs start within seconds."
case "${1:-}" in
  "") ;;
  -h | --help) echo "$usage"; exit 0 ;;
  *) echo "run.sh takes no arguments." >&2; echo "$usage" >&2; exit 2 ;;
esac

cd "$(dirname "$0")/.."
step() { echo "== $* ($(date +%T))"; }

step "1/3 Debian packages for building and running"
scripts/install-deps.sh --run
step "2/3 Configuring the build in build/default (without the tests; scripts/test.sh adds them)"
cmake --preset run
step "3/3 Building the program (a few minutes the first time, seconds afterwards)"
cmake --build --preset run
program=build/default/stage/bin/vessaro
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec /usr/bin/python3 tools/run_virtual.py --here "$program"
fi
exec /usr/bin/python3 tools/run_virtual.py --screenshot build/default/status-menu.png "$program"
