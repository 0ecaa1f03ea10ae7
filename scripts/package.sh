#!/usr/bin/env bash
# Builds the Debian package of KAVOT: build-package/kavot_VERSION_ARCH.deb
# (a Release build installed under /usr, its dependencies found by
# dpkg-shlibdeps). Prints the package's path as its last line.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bash "$top/scripts/deps.sh" package
out="$top/build-package"
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 6 ] && jobs=6
echo "== configure and build in $out" >&2
cmake -S "$top" -B "$out" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DKAVOT_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$out" -j"$jobs"
echo "== package" >&2
rm -f "$out"/kavot_*.deb
(cd "$out" && cpack -G DEB >/dev/null)
deb=$(ls "$out"/kavot_*.deb)
dpkg-deb --info "$deb" | sed -n 's/^ \(Package\|Version\|Depends\):/\1:/p' >&2
echo "$deb"
