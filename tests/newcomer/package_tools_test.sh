#!/usr/bin/env bash
# The check cpack reads first: with each tool of the Debian generator missing in turn it fails
# naming that tool and its package; with all of them there it passes.
# Usage: package_tools_test.sh CPACK_TOOLS_CMAKE WORK
set -euo pipefail
check=$1
bin=$2/bin
cmake=$(command -v cmake)
rm -rf "$bin" && mkdir -p "$bin"
tools=(file dpkg-shlibdeps dpkg)
packages=(file dpkg-dev dpkg)
make_all() {
  for tool in "${tools[@]}"; do printf '#!/bin/sh\n' >"$bin/$tool" && chmod +x "$bin/$tool"; done
}
make_all
PATH=$bin "$cmake" -P "$check"
for i in "${!tools[@]}"; do
  make_all
  # Present but not runnable counts as missing.
  chmod -x "$bin/${tools[$i]}"
  if said=$(PATH=$bin "$cmake" -P "$check" 2>&1); then
    echo "passed without ${tools[$i]}" >&2
    exit 1
  fi
  said=$(tr -s ' \n' ' ' <<<"$said")
  for words in "the tool \`${tools[$i]}\` is missing" "apt-get install ${packages[$i]}\`" \
               "scripts/install-deps.sh --package"; do
    [[ $said == *"$words"* ]] || { echo "without ${tools[$i]}, no \"$words\" in: $said" >&2; exit 1; }
  done
done
echo "each missing tool named with its package"
