#!/usr/bin/env bash
# Installs what building, running and testing Vessaro needs on Debian 12. Quiet and quick
# when everything is there already.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev qt6-qpa-plugins libqt6dbus6 libqt6svg6 qt6-wayland libxcb1-dev
  hicolor-icon-theme
  xvfb trayer xdotool imagemagick x11-utils fonts-dejavu-core
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0 python3-gi dbus-x11
  procps psmisc xdg-utils desktop-file-utils chromium
  sway waybar grim xfce4-panel xfconf
  lintian desktop-file-utils appstream librsvg2-bin dpkg-dev file
)
# The show services run on Node.js; keep a newer one that is already installed.
command -v node >/dev/null 2>&1 || packages+=(nodejs)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
