#!/usr/bin/env bash
# Builds the .deb (scripts/package.sh), installs it on this machine with
# apt-get as a user would, checks `kavot --version`, `man kavot` and the
# package's dependencies, and removes it again. Needs root; refuses when
# a kavot package is installed already (it would replace it).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
if [ "$(id -u)" -ne 0 ]; then
  echo "$0 installs the package on this machine, so it must run as root (sudo $0)" >&2
  exit 1
fi
if dpkg-query -W -f='${Status}' kavot 2>/dev/null | grep -q "install ok installed"; then
  echo "a kavot package is installed already; remove it first: sudo apt-get remove kavot" >&2
  exit 1
fi

deb=$(bash "$top/scripts/package.sh" | tail -n 1)
version=$(sed -n 's/^project(kavot VERSION \([^ )]*\).*/\1/p' "$top/CMakeLists.txt")
failed=0
check() {  # check WHAT COMMAND...: runs it, says ok or FAILED
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failed=1; fi
}

remove() { DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq kavot >/dev/null || true; }
trap remove EXIT
echo "== apt-get install $deb" >&2
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null

check "kavot is on PATH at /usr/bin/kavot" test "$(command -v kavot)" = /usr/bin/kavot
check "kavot --version prints $version alone" test "$(kavot --version)" = "$version"
page=$(MANPAGER=cat MANWIDTH=80 man kavot 2>&1 || true)
check "man kavot shows the page of version $version" grep -q "kavot $version" <<<"$page"
check "man kavot has the built-in TNC's commands" grep -q "THE BUILT-IN TNC" <<<"$page"
check "the README is in /usr/share/doc/kavot" test -f /usr/share/doc/kavot/README.md
depends=$(dpkg-query -W -f='${Depends}' kavot)
for lib in libncursesw6 libtermkey1; do
  check "the package depends on $lib" grep -q "$lib" <<<"$depends"
done

remove
trap - EXIT
check "apt-get remove takes it away again" test ! -e /usr/bin/kavot
[ "$failed" -eq 0 ] && echo "The package $deb installs, runs and goes again." || exit 1
