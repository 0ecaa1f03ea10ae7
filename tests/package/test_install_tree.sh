#!/usr/bin/env bash
# cmake --install of a build folder: the binary, the man page with the
# project's version, and the README, where a Debian package has them.
# Usage: test_install_tree.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
root=$(mktemp -d "${TMPDIR:-/tmp}/kavot-install-test-XXXXXX")
trap 'rm -rf "$root"' EXIT
cmake --install "$build" --prefix "$root/usr" >/dev/null
status=0
fail() { echo "FAIL: $*" >&2; status=1; }
for f in bin/kavot share/man/man1/kavot.1 share/doc/kavot/README.md; do
  [ -f "$root/usr/$f" ] || fail "$f is not installed"
done
got=$("$root/usr/bin/kavot" --version) || fail "kavot --version failed"
[ "$got" = "$version" ] || fail "kavot --version printed '$got', not '$version'"
grep -q "^\.TH KAVOT 1 .*\"kavot $version\"" "$root/usr/share/man/man1/kavot.1" ||
  fail "the man page does not carry version $version"
if command -v groff >/dev/null; then
  warnings=$(groff -man -Tutf8 -ww -z "$root/usr/share/man/man1/kavot.1" 2>&1)
  [ -z "$warnings" ] || fail "groff warns about the man page: $warnings"
fi
[ $status -eq 0 ] && echo "installed tree is complete"
exit $status
