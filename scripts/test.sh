#!/usr/bin/env bash
# Builds KAVOT twice (plain, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in both builds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test

jobs=$(nproc 2>/dev/null || echo 2)
status=0
for flavour in build build-asan; do
  opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
  [ "$flavour" = build-asan ] && opts+=(-DKAVOT_SANITIZE=ON)
  echo "== $flavour: configure and build" >&2
  cmake -S . -B "$flavour" -G "Unix Makefiles" "${opts[@]}" >/dev/null
  cmake --build "$flavour" -j"$jobs" >/dev/null
  echo "== $flavour: tests" >&2
  (cd "$flavour" && ctest --output-on-failure -j"$jobs" </dev/null) || status=1
done
exit $status
