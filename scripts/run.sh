#!/usr/bin/env bash
# Builds KAVOT and starts it in the current directory (where KAVOT.DEF,
# captures and received files live).
#
# Without arguments it starts on the built-in TNC, talking to a local BBS
# on this machine: the board (Debian's fbb package) is set up and started
# first when it is not running, and a KAVOT.DEF and a sample message file
# for a first try are written when the folder has none.
#
# Arguments go to kavot instead, e.g. scripts/run.sh --line /dev/ttyUSB0,
# or scripts/run.sh --line pty:kavot-line for a pty that another program
# plays the far end of.
#
# What it set up and wrote is said again once KAVOT ends, where the
# full screen no longer covers it.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bash "$top/scripts/deps.sh" build
jobs=$(nproc 2>/dev/null || echo 2)
echo "== Building KAVOT in $top/build-release" >&2
cmake -S "$top" -B "$top/build-release" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DKAVOT_TESTS=OFF >/dev/null
cmake --build "$top/build-release" -j"$jobs"
kavot="$top/build-release/kavot"

if [ $# -gt 0 ]; then
  exec "$kavot" "$@"
fi

bbs_dir=${KAVOT_BBS_DIR:-${XDG_STATE_HOME:-$HOME/.local/state}/kavot/bbs}
bbs_port=${KAVOT_BBS_PORT:-6300}
# Safe to repeat: it rewrites the configuration and keeps the messages.
mkdir -p "$bbs_dir"
bash "$top/scripts/bbs/setup.sh" "$bbs_dir" "$bbs_port"
bash "$top/scripts/bbs/start.sh" "$bbs_dir" "$bbs_port"
notes=("The local BBS N0BBS runs on 127.0.0.1:$bbs_port, kept in $bbs_dir."
       "Stop it with: $top/scripts/bbs/stop.sh $bbs_dir")

# 9600 bps on 3F8h, IRQ 4, no CTS wait, white on blue.
if [ ! -e KAVOT.DEF ]; then
  printf '\x80\x25\xf8\x03\x04\x00\x00\x00\x0f\x00\x01\x00' > KAVOT.DEF
  notes+=("Wrote KAVOT.DEF here for a first try (delete it for the set-up questions).")
fi
if [ ! -e first-messages.txt ]; then
  cat > first-messages.txt <<'EOF'
SP N0CALL
My first message
Hello from KAVOT.
This message went out with F7.
/EX
SB TEST @ ALL
A first bulletin
Bulletins reach every reader of TEST.
/EX
EOF
  notes+=("Wrote first-messages.txt here, two messages for F7.")
fi
printf '%s\n' "${notes[@]}"
echo "KAVOT starts on its built-in TNC. At cmd: type  C N0BBS  and log in as N0CALL."
sleep 2
status=0
"$kavot" --line "tnc:127.0.0.1:$bbs_port" || status=$?
echo
printf '%s\n' "${notes[@]}"
echo "Start KAVOT on the board again with: $top/scripts/run.sh"
exit "$status"
