#!/usr/bin/env bash
# A radio on one machine for trying and testing KAVOT: two Dire Wolf
# software TNCs whose audio runs through a private PulseAudio server with
# two null sinks, in real time, so channel access and link timers behave
# as on the air. No sound card is used.
#
#   scripts/radio/start.sh DIR [1200|9600]      stop with scripts/radio/stop.sh DIR
#
#   "term" (MYCALL N0CALL): KISS on TCP 8001, AGW on TCP 8000 and a serial
#          KISS pty, DIR/kiss-pty: the TNC a terminal uses
#   "far"  (MYCALL N0BBS):  KISS on TCP 8011, AGW on TCP 8010: the station
#          being called (a test script or a gateway works its AGW port)
#
# Dire Wolf listens on every interface, so both run in a network namespace
# of their own that has only loopback; clients run as DIR/ns.sh CMD...
# Needs root (for the namespace) and the Debian packages direwolf
# pulseaudio pulseaudio-utils libasound2-plugins alsa-utils iproute2.
# Dire Wolf always links its pty at /tmp/kisstnc, so only one such pair
# can run at a time: tests take scripts/radio/radio.py's lock first.
#
# Fault injection: PULSE_SERVER=unix:DIR/pulse.sock pactl set-sink-mute t2f 1
# silences term's transmissions (0 restores); f2t is the other direction.
set -euo pipefail
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 DIR [1200|9600]" >&2; exit 2; }
modem=${2:-1200}
case $modem in 1200) rate=44100 ;; 9600) rate=48000 ;;
  *) echo "$0: the modem speed is 1200 or 9600, not $modem" >&2; exit 2 ;; esac
for c in direwolf pulseaudio pactl unshare nsenter ip; do
  command -v "$c" >/dev/null || {
    echo "$0: $c is missing: apt-get install direwolf pulseaudio pulseaudio-utils libasound2-plugins alsa-utils iproute2" >&2
    exit 1; }
done
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root for its network namespace" >&2; exit 1; }
mkdir -p "$1"
dir=$(cd "$1" && pwd)
cd "$dir"
mkdir -p home run

# The namespace lives as long as its holder process.
setsid sh -c 'echo $$ > ns.pid; exec unshare -n sleep infinity' </dev/null >/dev/null 2>&1 &
for _ in $(seq 50); do [ -s ns.pid ] && break; sleep 0.1; done
[ -s ns.pid ] || { echo "$0: the network namespace did not start" >&2; exit 1; }
printf '#!/bin/sh\nexec nsenter -t "$(cat %s/ns.pid)" -n -- "$@"\n' "$dir" > ns.sh
chmod +x ns.sh
./ns.sh ip link set lo up

# t2f carries term's audio to far, f2t far's to term.
cat > default.pa <<PA
load-module module-native-protocol-unix socket=$dir/pulse.sock auth-anonymous=1
load-module module-null-sink sink_name=t2f format=s16le rate=$rate channels=1
load-module module-null-sink sink_name=f2t format=s16le rate=$rate channels=1
set-sink-volume t2f 41288
set-sink-volume f2t 41288
PA
cat > home/.asoundrc <<AS
pcm.term_out { type pulse; server "unix:$dir/pulse.sock"; device "t2f" }
pcm.term_in  { type pulse; server "unix:$dir/pulse.sock"; device "f2t.monitor" }
pcm.far_out  { type pulse; server "unix:$dir/pulse.sock"; device "f2t" }
pcm.far_in   { type pulse; server "unix:$dir/pulse.sock"; device "t2f.monitor" }
AS
export HOME=$dir/home PULSE_RUNTIME_PATH=$dir/run PULSE_STATE_PATH=$dir/run
(exec pulseaudio -n -F "$dir/default.pa" --daemonize=no --exit-idle-time=-1 \
   --use-pid-file=no --log-target=stderr > pulse.log 2>&1) </dev/null &
echo $! > pulse.pid
for _ in $(seq 40); do
  PULSE_SERVER=unix:$dir/pulse.sock pactl info >/dev/null 2>&1 && break; sleep 0.25
done
PULSE_SERVER=unix:$dir/pulse.sock pactl info >/dev/null 2>&1 || {
  echo "$0: PulseAudio did not start, see $dir/pulse.log" >&2; exit 1; }

# Fast channel access: nobody else is on this air. Their logs are line
# buffered (stdbuf), so a test reads each frame as soon as it is sent.
station() {  # NAME CALL AGWPORT KISSPORT
  cat > "$1.conf" <<CF
ADEVICE $1_in $1_out
ARATE $rate
CHANNEL 0
MYCALL $2
MODEM $modem
AGWPORT $3
KISSPORT $4
TXDELAY 10
SLOTTIME 0
PERSIST 255
CF
}
station term N0CALL 8000 8001
station far N0BBS 8010 8011
(exec ./ns.sh stdbuf -oL direwolf -c term.conf -p -t 0 -T %H:%M:%S > term.log 2>&1) </dev/null &
echo $! > term.pid
(exec ./ns.sh stdbuf -oL direwolf -c far.conf -t 0 -T %H:%M:%S > far.log 2>&1) </dev/null &
echo $! > far.pid
up=
for _ in $(seq 75); do
  if ./ns.sh bash -c 'exec 3<>/dev/tcp/127.0.0.1/8001 4<>/dev/tcp/127.0.0.1/8000 5<>/dev/tcp/127.0.0.1/8010' 2>/dev/null; then
    up=1; break
  fi
  sleep 0.2
done
[ -n "$up" ] || { echo "$0: Dire Wolf did not start, see $dir/term.log and $dir/far.log" >&2; exit 1; }
for _ in $(seq 25); do [ -e /tmp/kisstnc ] && break; sleep 0.2; done
[ -e /tmp/kisstnc ] && ln -sf "$(readlink -f /tmp/kisstnc)" kiss-pty
echo "radio up at $modem bd: term N0CALL (KISS 8001, AGW 8000, serial KISS $dir/kiss-pty), far N0BBS (KISS 8011, AGW 8010); run clients as $dir/ns.sh CMD"
