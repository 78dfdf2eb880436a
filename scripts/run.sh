#!/usr/bin/env bash
# Builds Vessaro and starts it with the reference show services.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
if [[ ! -x build/default/stage/bin/vessaro ]]; then
  echo "The vessaro program is not built yet: the desktop front end comes with a later change." >&2
  exit 1
fi
exec build/default/stage/bin/vessaro
