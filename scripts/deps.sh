#!/usr/bin/env bash
# Makes sure the Debian packages KAVOT needs are installed. As root it
# installs what is missing; otherwise it prints the exact command to run.
# Usage: scripts/deps.sh build|test
set -euo pipefail

need=(g++ cmake make pkg-config libncurses-dev libtermkey-dev)
if [ "${1:-build}" = test ]; then
  need+=(libgtest-dev tmux python3)
  # The radio tests' software TNC pair.
  need+=(direwolf pulseaudio pulseaudio-utils libasound2-plugins alsa-utils)
fi

missing=()
for pkg in "${need[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing missing packages: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "KAVOT needs these Debian packages, which are not installed:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
