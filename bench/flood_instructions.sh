#!/bin/bash
# flood_instructions.sh KAVOT [MB] : user instructions per received byte of
# a flood, counted by callgrind inside the side-by-side harness's flood
# (its folder in $BENCH_DIR). The counters are zeroed just before the
# flood and dumped when the end marker is on the screen, so start-up and
# the capture's F4/F6 dialogue stay out; the renderer stays out too (under
# valgrind it draws far more frames per byte than natively).
# Env: BENCH_DIR (required), CAPTURE=1 (0: no capture), BENCH_OUT.
set -eu
KAVOT=$(realpath "${1:?usage: flood_instructions.sh KAVOT [MB]}")
MB=${2:-2}
: "${BENCH_DIR:?set BENCH_DIR to the harness folder that holds flood.sh}"
export BENCH_OUT=${BENCH_OUT:-${TMPDIR:-/tmp}/kavot-flood-cg}
mkdir -p "$BENCH_OUT"
DEF=$BENCH_OUT/KAVOT.DEF
# 9600 bd, port 3F8, IRQ 4, no CTS wait, text 14 on background 1
printf '\x80\x25\xf8\x03\x04\x00\x00\x00\x0e\x00\x01\x00' > "$DEF"
OUT=$BENCH_OUT/cg.out
rm -f "$OUT"*
export PRE_EXEC="cp $DEF ." READY_RE='press Alt/X!' SIZES=$MB TIMEOUT=900
if [ "${CAPTURE:-1}" = 1 ]; then
  export PRE_KEYS="key:F4 text:{LOG} key:Enter" PRE_WAIT='Capture file .* opened'
  export END_KEYS="key:F6" END_WAIT='Capture file .* closed'
fi
export BEFORE_FLOOD="callgrind_control -z {PID} >/dev/null"
export AFTER_FLOOD="callgrind_control -d {PID} >/dev/null"
"$BENCH_DIR/flood.sh" -r 1 -l callgrind \
  "valgrind --tool=callgrind --callgrind-out-file=$OUT $KAVOT --line {LINE}" \
  | tail -1
dump=$(ls "$OUT".* 2>/dev/null | head -1)
[ -n "$dump" ] || { echo "no callgrind dump" >&2; exit 1; }
bytes=$(( MB * 1024 * 1024 ))
read -r total render < <(callgrind_annotate --inclusive=yes "$dump" 2>/dev/null | awk '
  /PROGRAM TOTALS/ {gsub(",", "", $1); t = $1}
  /NcursesDisplay::present\(/ && !r {gsub(",", "", $1); r = $1}
  END {printf "%.0f %.0f\n", t, r}')
echo "instructions $total, renderer $render, for $bytes bytes:" \
     "$(( (total - render) / bytes )) per byte without the renderer (profile: $dump)"
