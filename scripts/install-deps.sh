#!/usr/bin/env bash
# Installs the Debian 12 packages Vessaro needs. Quiet and quick when everything is there already.
#
# Usage: install-deps.sh [--run | --test | --package]
#   --run      what building the program and running it needs (scripts/run.sh), also without a
#              display: a virtual desktop with a tray host
#   --test     that and what the tests need besides (scripts/test.sh); the default
#   --package  what building the Debian package needs (cmake --workflow --preset package)
#
# When another program holds the package manager's lock (an update, another installation), it
# waits for it, saying so, for at most VESSARO_APT_WAIT seconds (default 600). It needs nothing
# beyond what a minimal Debian has (bash, coreutils, apt), so it works as the first step on a
# fresh system, as root or through sudo.
if [ -z "${BASH_VERSION:-}" ]; then
  echo "install-deps.sh needs bash: run it as scripts/install-deps.sh or bash scripts/install-deps.sh" >&2
  exit 2
fi
set -euo pipefail

usage="Usage: install-deps.sh [--run | --test | --package]"
what=test
case "${1:-}" in
  "" | --test) what=test ;;
  --run) what=run ;;
  --package) what=package ;;
  -h | --help) echo "$usage"; exit 0 ;;
  *) echo "$usage" >&2; exit 2 ;;
esac

# Building and running: the tool chain, Qt (with the keyboard library its CMake files look for,
# so configuring reports nothing missing), the libraries of the key sender (libevdev, XTest),
# the icon drawer the install needs, the desktop's opener, the QR code drawer of the pairing
# line, and the private virtual desktop that scripts/run.sh starts where there is no display.
build_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libxcb1-dev libxcb-xfixes0-dev libevdev-dev libxtst-dev libx11-dev
  libxkbcommon-dev librsvg2-bin
)
run_packages=(
  "${build_packages[@]}"
  qt6-qpa-plugins libqt6dbus6 libqt6svg6 qt6-wayland
  hicolor-icon-theme xdg-utils qrencode
  xvfb trayer xdotool imagemagick x11-utils fonts-dejavu-core dbus-x11
  at-spi2-core python3 python3-pyatspi gir1.2-atspi-2.0 python3-gi
)
# The tests besides: the test and benchmark frameworks, the end-to-end desktops (XFCE, sway with
# waybar, GNOME Shell with the AppIndicator extension, KDE Plasma, openbox with the slide shows
# of Impress on GTK 3 and of an S5 deck), the browser for the page's tests, the package checks,
# the tools of the crash-point and power-cut tests, and debootstrap for the newcomer's test on a
# fresh root.
test_packages=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  procps psmisc desktop-file-utils chromium
  sway waybar grim xfce4-panel xfconf openbox libreoffice-impress libreoffice-gtk3 libjs-s5
  gnome-shell gnome-shell-extension-appindicator plasma-desktop
  lintian appstream dpkg-dev file
  strace e2fsprogs util-linux libglib2.0-bin debootstrap
)
# The Debian package: the build, and what CPack's Debian generator calls (file, dpkg-shlibdeps).
package_packages=(
  "${build_packages[@]}"
  dpkg-dev file
)

case $what in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  package) packages=("${package_packages[@]}") ;;
esac
# The show services run on Node.js; keep a newer one that is already installed.
command -v node >/dev/null 2>&1 || packages+=(nodejs)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Missing Debian packages: ${missing[*]}"
# What to do when this cannot install, in one line.
advice="As root, run: apt-get install --no-install-recommends ${missing[*]}
(or ask whoever administers this computer to), then run this again."

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "Installing them needs root, and sudo is not installed. $advice" >&2
    exit 1
  fi
  # One password prompt, which says what it is for; the installs below reuse it.
  if ! sudo -n true 2>/dev/null; then
    if [[ ! -t 0 ]]; then
      echo "Installing them needs sudo, which wants a password, and there is no terminal to ask on. $advice" >&2
      exit 1
    fi
    if ! sudo -v -p "[sudo] password for %u, to install them: "; then
      echo "sudo cannot be used here (no rights for $(id -un), or no password given). $advice" >&2
      exit 1
    fi
  fi
  sudo=(sudo)
fi

# The process that holds one of the package manager's locks, as "pid name path", or nothing.
# apt and dpkg hold them as fcntl locks, which /proc/locks lists by device and inode to everyone,
# so looking takes neither the lock nor any tool beyond the shell.
lock_holder() {
  local path dev inode major minor key fields pid name
  for path in "$@"; do
    [[ -e $path ]] || continue
    read -r dev inode < <(stat -L -c '%d %i' -- "$path") || continue
    major=$(((dev >> 8) & 0xfff))
    minor=$(((dev & 0xff) | ((dev >> 12) & 0xfff00)))
    key=$(printf '%02x:%02x:%s' "$major" "$minor" "$inode")
    while read -r -a fields; do
      # "1: POSIX  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a blocked waiter is "1: -> POSIX …".
      [[ ${#fields[@]} -ge 6 && ${fields[1]} != "->" && ${fields[5]} == "$key" ]] || continue
      pid=${fields[4]}
      name="another program"
      [[ $pid =~ ^[0-9]+$ && -r /proc/$pid/comm ]] && name=$(</proc/"$pid"/comm)
      echo "$pid $name $path"
      return
    done </proc/locks
  done
}

locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock)
wait_limit=${VESSARO_APT_WAIT:-600}
waited=0
while holder=$(lock_holder "${locks[@]}") && [[ -n "$holder" ]]; do
  pid=${holder%% *}
  path=${holder##* }
  name=${holder#* }
  name=${name% *}
  if ((waited >= wait_limit)); then
    echo "The package manager is still busy after ${wait_limit} s ($name, process $pid, holds $path)." >&2
    echo "Let it finish, then run this again; set VESSARO_APT_WAIT to wait longer." >&2
    exit 1
  fi
  if ((waited % 30 == 0)); then
    echo "Waiting for the package manager: $name (process $pid) holds $path." \
         "Waiting up to $((wait_limit - waited)) s more…"
  fi
  sleep 2
  waited=$((waited + 2))
done

# Another installation can still start between the wait and apt's own start: apt then waits too.
apt_wait=(-o "DPkg::Lock::Timeout=$((wait_limit > waited ? wait_limit - waited : 60))")
echo "Installing ${#missing[@]} packages with apt-get (on a fresh system this takes a few minutes;" \
     "apt's progress follows)."
"${sudo[@]}" apt-get "${apt_wait[@]}" update -q
# apt's own progress, one line per package, so a long install is not a long silence.
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${apt_wait[@]}" install -y -q \
  --no-install-recommends "${missing[@]}"
