#!/usr/bin/env bash
# Prepares a local FBB bulletin board (Debian's `fbb` package, daemon
# xfbbd) to try KAVOT on, all of it inside one folder:
#
#   scripts/bbs/setup.sh DIR [PORT] [--fresh]
#
# The board is N0BBS, reached by telnet on 127.0.0.1:PORT (default 6300,
# loopback only). Callers from 127.0.0.1 log in with a callsign alone, no
# password. N0CALL is its forwarding partner: mail for N0CALL and the
# bulletins to ALL or TEST wait until N0CALL connects and asks for them.
# YAPP file transfers are allowed. xfbbd finds everything through
# DIR/fbb.conf; nothing outside DIR is written. Running it again rewrites
# the configuration and keeps the messages, unless --fresh is given.
set -euo pipefail

usage() { echo "usage: $0 DIR [PORT] [--fresh]" >&2; exit 2; }
[ $# -ge 1 ] || usage
dir=$1
port=6300
fresh=no
shift
for arg in "$@"; do
  case $arg in
    --fresh) fresh=yes ;;
    ''|*[!0-9]*) usage ;;
    *) port=$arg ;;
  esac
done
if [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then
  echo "PORT must be 1 to 65535, not $port" >&2
  exit 2
fi

# xfbbd overflows a buffer of its own (and aborts at its first start) when
# the folder's path is longer than this.
longest=41
absolute=$(realpath -m "$dir")
if [ ${#absolute} -gt $longest ]; then
  echo "FBB cannot run in $absolute: its path has ${#absolute} characters, and FBB's" >&2
  echo "programs fail on paths over $longest. Choose a shorter folder (for scripts/run.sh:" >&2
  echo "KAVOT_BBS_DIR=/some/short/folder scripts/run.sh)." >&2
  exit 1
fi

# ---- the package -------------------------------------------------------
# Installs fbb when it is missing and we are root (serialised, so that
# boards set up at once do not fight over dpkg's lock); otherwise says
# what to run. Nothing is installed when it is there.
bash "$(dirname "$0")/../deps.sh" bbs

# The package's own English texts and help; the rest is written here.
english=$(dpkg -L fbb | grep '/lang/english\.txt$' | head -n 1)
if [ -z "$english" ] || [ ! -f "$english" ]; then
  echo "the fbb package has no English language file (lang/english.txt); reinstall it:" >&2
  echo "  sudo apt-get install --reinstall fbb" >&2
  exit 1
fi
langdir=$(dirname "$english")

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
etc=$dir/etc
data=$dir/var
[ "$fresh" = yes ] && rm -rf "$data" "$dir/fbb.pid"
mkdir -p "$etc/lang" "$etc/fwd" "$data/oldmail" "$data/log" "$data/sat" "$data/wp" \
  "$data/docs" "$data/fbbdos/yapp" "$data/fbbdos/readonly"
for n in 0 1 2 3 4 5 6 7 8 9; do
  mkdir -p "$data/mail/mail$n" "$data/binmail/mail$n"
done
for f in english.txt english.hlp english.inf; do
  cp -f "$langdir/$f" "$etc/lang/$f"
done

# ---- the board ---------------------------------------------------------
# askinfo NO: new users are not questioned for name and QTH before the
# prompt (FBB still prints its hints about N, NQ, NZ).
cat > "$dir/fbb.conf" <<EOF
# FBB configuration of the local test board; written by setup.sh.
version = FBB7.0.11
callsign = N0BBS.#TEST.USA.NOAM
ssid = 0
qraloc = JN03QL
city = Testville
name = Sysop
sysop = N0SYS
loca = 0
config = $etc
data = $data
messages = $data/mail
compressed = $data/binmail
fbbdos = *,*,$data/fbbdos,*,*,*,*,*
yapp = $data/fbbdos/yapp
docs = $data/docs
import = $data/mail/mail.in
logs = OK
test = NO
fbbfwd = OK 160
fbbcomp = OK 3
askinfo = NO
mask = 3616
security = 0 4 59
warning = 0
housekeeping = 2
timeout = 10 20
maxdownload = 0 0
localtime = 0
beacon = 8
scroll = 1500 1500 1500
fwdheader = [\$c] \$\$:\$R
maxbids = 30000
lifetime = 30
zipcode = 00000
unprotoes = 500 5 P
EOF

# One telnet port. Interface 9 is the Linux socket interface: with an IP
# address in the address field it binds that address, and the next field
# is the TCP port. Channel flags: T telnet, U users, Y YAPP allowed.
cat > "$etc/port.sys" <<EOF
# Ports and TNCs of the local test board; written by setup.sh.
#Ports TNCs
 1     1
#Com Interface Address    Port
 1   9         127.0.0.1  $port
#TNC NbCh Com MultCh Pacln Maxfr NbFwd MxBloc M/P-Fwd Mode  Freq
 0   0    0   0      0     0     0     0      00/01   ----  File-fwd.
 1   4    1   0      250   2     1     10     00/60   TUY   Telnet
EOF

# The board's list of BBSs: all 80 numbered lines must be there. N0CALL
# on the first makes it a partner whose "[...]" identifier is accepted.
{
  echo "# BBS list of the local test board; written by setup.sh."
  echo "01 N0CALL"
  for n in $(seq 2 80); do printf '%02d\n' "$n"; done
} > "$etc/bbs.sys"

# N0CALL's forwarding block. No C (call) line: the board never calls out,
# its mail waits for N0CALL to connect and send "F>". N 0 keeps it to the
# plain line-by-line (MBL/RLI) dialogue. Mail @ N0CALL, to N0CALL or to
# N0XYZ, and the bulletins to ALL and TEST, go to N0CALL.
cat > "$etc/forward.sys" <<'EOF'
# Forwarding of the local test board; written by setup.sh.
A N0CALL
  P A
  N 0
  B N0CALL
  F N0CALL
  F N0XYZ
  G ALL
  G TEST
--------
EOF

# First line: the sysop password of callsigns not listed. "127.0.0.1 +"
# lets telnet callers from loopback in without a password.
cat > "$etc/passwd.sys" <<'EOF'
# Passwords of the local test board; written by setup.sh.
ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789
N0SYS 59 1023 ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789
127.0.0.1 +
EOF

printf '#\n1 1 1\n#\nENGLISH\n#\n' > "$etc/langue.sys"
printf 'TALK NO\n\nYAPP 1 YES\n' > "$etc/cron.sys"
printf '#\n%s\n' "$data/fbbdos/readonly" > "$etc/protect.sys"
cat > "$etc/redist.sys" <<'EOF'
LOCBBS=N0BBS
LOCBBS_DESC=N0BBS BBS
LOCAL=N0BBS
LOCAL_DESC=Test
REGION=USA
REGION_DESC=Test region
NATION=USA
NATION_DESC=Test nation
DEFAULT_TO=INFO
MAIL_SYSOP=NO
EOF
printf '#\n' > "$etc/reject.sys"
printf '#\n' > "$etc/swapp.sys"
printf 'BBS             FBB     RLI\n' > "$etc/themes.sys"

# Something to fetch with YD at once (42 bytes, CR LF line ends).
printf 'Hello from N0BBS via YAPP.\r\nSecond line.\r\n' > "$data/fbbdos/yapp/hello.txt"

echo "FBB set up in $dir for 127.0.0.1:$port"
