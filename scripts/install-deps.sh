#!/usr/bin/env bash
# Installs the Debian 12 packages Vessaro needs. Quiet and quick when everything is there already.
#
# Usage: install-deps.sh [--run | --test]
#   --run   what building the program and running it needs (scripts/run.sh), also without a
#           display: a virtual desktop with a tray host
#   --test  that and what the tests need besides (scripts/test.sh); the default
#
# When another program holds the package manager's lock (an update, another installation), it
# waits for it, saying so, for at most VESSARO_APT_WAIT seconds (default 600).
set -euo pipefail

usage="Usage: install-deps.sh [--run | --test]"
what=test
case "${1:-}" in
  "" | --test) what=test ;;
  --run) what=run ;;
  -h | --help) echo "$usage"; exit 0 ;;
  *) echo "$usage" >&2; exit 2 ;;
esac

# Building and running: the tool chain, Qt, the test frameworks (configuring the normal build
# looks for them), the icon drawer the install needs, the desktop's opener and the private
# virtual desktop that scripts/run.sh starts where there is no display.
run_packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev qt6-qpa-plugins libqt6dbus6 libqt6svg6 qt6-wayland libxcb1-dev libxcb-xfixes0-dev
  hicolor-icon-theme librsvg2-bin xdg-utils
  xvfb trayer xdotool imagemagick x11-utils fonts-dejavu-core dbus-x11
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0 python3-gi
)
# The tests besides: the end-to-end desktops (XFCE, sway with waybar, GNOME Shell with the
# AppIndicator extension, KDE Plasma), the browser for the page's tests, the package checks, and
# the tools of the crash-point and power-cut tests.
test_packages=(
  procps psmisc desktop-file-utils chromium
  sway waybar grim xfce4-panel xfconf
  gnome-shell gnome-shell-extension-appindicator plasma-desktop
  lintian appstream dpkg-dev file
  strace e2fsprogs util-linux libglib2.0-bin
)

packages=("${run_packages[@]}")
[[ $what == test ]] && packages+=("${test_packages[@]}")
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

# The process that holds one of the package manager's locks, as "pid name", or nothing. apt and
# dpkg hold them as fcntl locks, which F_GETLK reports without taking them.
lock_holder() {
  $sudo /usr/bin/python3 - "$@" <<'EOF'
import fcntl, os, struct, sys
for path in sys.argv[1:]:
    try:
        fd = os.open(path, os.O_RDONLY)
    except OSError:
        continue
    try:
        # struct flock: l_type, l_whence, l_start, l_len, l_pid
        answer = fcntl.fcntl(fd, fcntl.F_GETLK, struct.pack("hhqqi", fcntl.F_WRLCK, 0, 0, 0, 0))
    finally:
        os.close(fd)
    kind, _, _, _, pid = struct.unpack("hhqqi", answer[:struct.calcsize("hhqqi")])
    if kind != fcntl.F_UNLCK:
        try:
            name = open(f"/proc/{pid}/comm").read().strip()
        except OSError:
            name = "another program"
        print(pid, name, path)
        break
EOF
}

locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock)
wait_limit=${VESSARO_APT_WAIT:-600}
waited=0
while holder=$(lock_holder "${locks[@]}") && [[ -n "$holder" ]]; do
  read -r pid name path <<<"$holder"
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
echo "Installing: ${missing[*]}"
$sudo apt-get "${apt_wait[@]}" update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get "${apt_wait[@]}" install -y -qq \
  --no-install-recommends "${missing[@]}" >/dev/null
