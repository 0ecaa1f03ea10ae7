#!/usr/bin/env bash
# Builds KAVOT and starts it in the current directory (where KAVOT.DEF,
# captures and received files live). Without arguments it starts on a new
# pty line and shows the pty's name, so another program (a TNC simulator,
# socat, a second terminal) can play the far end. Arguments go to kavot,
# e.g. scripts/run.sh --line /dev/ttyUSB0
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bash "$top/scripts/deps.sh" build
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$top" -B "$top/build-release" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DKAVOT_TESTS=OFF >/dev/null
cmake --build "$top/build-release" -j"$jobs" >/dev/null
if [ $# -eq 0 ]; then
  echo "KAVOT's line is the pty behind ./kavot-line; connect the far end to it," >&2
  echo "for example from another terminal: picocom $PWD/kavot-line" >&2
  sleep 2
  set -- --line pty:kavot-line
fi
exec "$top/build-release/kavot" "$@"
