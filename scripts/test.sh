#!/usr/bin/env bash
# Builds Vessaro and runs every test: the normal build (unit, desktop, show-services and
# end-to-end tests), then the core suite again under the thread sanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --test

cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default

cmake --preset tsan >/dev/null
cmake --build --preset tsan
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --preset tsan
