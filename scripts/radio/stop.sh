#!/usr/bin/env bash
# Ends what scripts/radio/start.sh DIR started, by the process ids it kept.
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
cd "$1" || exit 1
for f in term.pid far.pid pulse.pid; do
  [ -s "$f" ] && kill "$(cat "$f")" 2>/dev/null
done
for _ in $(seq 20); do
  alive=
  for f in term.pid far.pid pulse.pid; do
    [ -s "$f" ] && kill -0 "$(cat "$f")" 2>/dev/null && alive=1
  done
  [ -z "$alive" ] && break
  sleep 0.1
done
[ -s ns.pid ] && kill "$(cat ns.pid)" 2>/dev/null
rm -f term.pid far.pid pulse.pid ns.pid kiss-pty
# Dire Wolf links its pty at /tmp/kisstnc and leaves the link behind.
[ -z "$alive" ] && [ -L /tmp/kisstnc ] && rm -f /tmp/kisstnc
echo "radio down"
