#!/usr/bin/env bash
# Stops the local FBB board that start.sh started in DIR:
#
#   scripts/bbs/stop.sh DIR
#
# Asks it to end (SIGTERM), and ends it (SIGKILL) if it is still there
# after 10 s. Only the process named in DIR/fbb.pid is touched.
set -uo pipefail

[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
pidfile=$1/fbb.pid
if [ ! -f "$pidfile" ]; then
  echo "FBB is not running in $1 (no fbb.pid)"
  exit 0
fi
pid=$(cat "$pidfile")
case $pid in
  ''|*[!0-9]*) echo "$pidfile does not hold a process id; removed" >&2; rm -f "$pidfile"; exit 1 ;;
esac
# A pid file left from before a reboot may name some other program now.
if kill -0 "$pid" 2>/dev/null && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = xfbbd ]; then
  kill -TERM "$pid"
  for _ in $(seq 1 20); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    echo "FBB (pid $pid) did not end in 10 s; killed"
  else
    echo "FBB (pid $pid) stopped"
  fi
else
  echo "FBB (pid $pid) was not running"
fi
rm -f "$pidfile"
