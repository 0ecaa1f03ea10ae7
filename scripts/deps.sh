#!/usr/bin/env bash
# Makes sure the Debian packages KAVOT needs are installed. As root it
# installs what is missing; otherwise it prints the exact command to run.
# Usage: scripts/deps.sh build|test|bbs|package
#   build    compiling KAVOT
#   test     compiling and every test (the local BBS included)
#   bbs      the local BBS of scripts/bbs (Debian's FBB)
#   package  compiling and building and checking the .deb
# This is the one list of packages; the other scripts ask it.
set -euo pipefail

build=(g++ cmake make pkg-config libncurses-dev libtermkey-dev)
bbs=(fbb)
# The radio tests' software TNC pair (scripts/radio).
radio=(direwolf pulseaudio pulseaudio-utils libasound2-plugins alsa-utils iproute2)
case "${1:-build}" in
  build) need=("${build[@]}") ;;
  test) need=("${build[@]}" libgtest-dev tmux python3 "${bbs[@]}" "${radio[@]}") ;;
  bbs) need=("${bbs[@]}") ;;
  package) need=("${build[@]}" dpkg-dev file man-db) ;;
  *) echo "usage: $0 build|test|bbs|package" >&2; exit 2 ;;
esac

missing_packages() {
  missing=()
  for pkg in "${need[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
}

missing_packages
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "KAVOT needs these Debian packages, which are not installed:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

# Several of these scripts may run at once (the tests start boards in
# parallel): one installs, the others wait and then find it done.
lock=/run/lock/kavot-deps.lock
[ -d /run/lock ] || lock=/var/lock/kavot-deps.lock
exec 9>"$lock"
if ! flock -w 900 9; then
  echo "another installation of KAVOT's packages has held $lock for 15 minutes; try again later" >&2
  exit 1
fi
missing_packages
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# Other programs (unattended upgrades) may hold dpkg's lock for a while.
apt=(apt-get -o DPkg::Lock::Timeout=600 -y -qq)
if ! "${apt[@]}" install "${missing[@]}" >/dev/null; then
  "${apt[@]}" update
  "${apt[@]}" install "${missing[@]}" >/dev/null
fi
