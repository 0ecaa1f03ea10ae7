#!/usr/bin/env bash
# Starts the local FBB board prepared by setup.sh, in the background:
#
#   scripts/bbs/start.sh DIR [PORT]
#
# PORT, when given, must be the one setup.sh wrote. The first start
# creates FBB's data files. Returns once the board answers on
# 127.0.0.1:PORT, with its process id in DIR/fbb.pid and its log in
# DIR/xfbbd.log. scripts/bbs/stop.sh DIR stops it.
set -euo pipefail

[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 DIR [PORT]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
[ -d "$1" ] && [ -f "$1/fbb.conf" ] || {
  echo "$1 holds no FBB set-up; first run: $here/setup.sh $1" >&2
  exit 1
}
dir=$(cd "$1" && pwd)
configured=$(awk '$1 == "1" && $2 == "9" { print $4; exit }' "$dir/etc/port.sys")
port=${2:-$configured}
if [ "$port" != "$configured" ]; then
  echo "$dir is set up for port $configured; for $port run: $here/setup.sh $dir $port" >&2
  exit 1
fi

xfbbd=$(command -v xfbbd || true)
[ -n "$xfbbd" ] || xfbbd=/usr/sbin/xfbbd
[ -x "$xfbbd" ] || { echo "xfbbd not found; run $here/setup.sh $dir first" >&2; exit 1; }

answers() {  # true when something accepts connections on the port
  timeout 2 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" 2>/dev/null
}

pidfile=$dir/fbb.pid
if [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; then
  # It read its port when it started; setup.sh may have written another.
  if ! answers; then
    echo "FBB runs in $dir (pid $(cat "$pidfile")), but not on 127.0.0.1:$port; restart it:" >&2
    echo "  $here/stop.sh $dir && $here/start.sh $dir" >&2
    exit 1
  fi
  echo "FBB already runs in $dir (pid $(cat "$pidfile")) on 127.0.0.1:$port"
  exit 0
fi
rm -f "$pidfile"
if answers; then
  echo "127.0.0.1:$port is taken by another program; choose another port:" >&2
  echo "  $here/setup.sh $dir OTHERPORT && $here/start.sh $dir" >&2
  exit 1
fi

export FBBCONF=$dir/fbb.conf
cd "$dir/var"

# On its first start xfbbd asks "Creating file ... (Y/N) ?" for each data
# file it lacks; its check mode (-i) creates them and exits with 2 when
# the configuration is sound.
if [ ! -f "$dir/var/etat.sys" ]; then
  set +e
  yes Y 2>/dev/null | timeout 60 "$xfbbd" -i > "$dir/xfbbd-init.log" 2>&1
  status=$?
  set -e
  if [ "$status" -ne 2 ]; then
    echo "FBB's first-time set-up failed (status $status); see $dir/xfbbd-init.log" >&2
    exit 1
  fi
fi

# -n: no console socket (it would listen on every address); -v: a
# verbose log of the connections.
setsid "$xfbbd" -n -v < /dev/null > "$dir/xfbbd.log" 2>&1 &
pid=$!
echo "$pid" > "$pidfile"
for _ in $(seq 1 60); do
  if ! kill -0 "$pid" 2>/dev/null; then
    rm -f "$pidfile"
    echo "FBB stopped at once; see $dir/xfbbd.log" >&2
    exit 1
  fi
  if answers; then
    echo "FBB runs on 127.0.0.1:$port (pid $pid); telnet 127.0.0.1 $port, or in KAVOT: --line tnc:127.0.0.1:$port"
    exit 0
  fi
  sleep 0.5
done
kill -TERM "$pid" 2>/dev/null || true
rm -f "$pidfile"
echo "FBB did not answer on 127.0.0.1:$port within 30 s; see $dir/xfbbd.log" >&2
exit 1
