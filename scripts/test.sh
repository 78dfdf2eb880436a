#!/usr/bin/env bash
# Builds Vessaro and runs every test: the normal build (unit, desktop, show-services and
# end-to-end tests), the newcomer's first hour on a fresh root, then the core suite again under
# the thread sanitizer.
if [ -z "${BASH_VERSION:-}" ]; then
  echo "test.sh needs bash: run it as scripts/test.sh or bash scripts/test.sh" >&2
  exit 2
fi
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --test

cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default
# A fresh Debian root made with debootstrap, and the first hour in it (2 to 10 minutes, with the
# network).
ctest --preset newcomer

cmake --preset tsan >/dev/null
cmake --build --preset tsan
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --preset tsan
