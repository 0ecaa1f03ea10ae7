#!/usr/bin/env python3
"""Runs a command with the Dire Wolf pair up as its radio:

    run_with_radio.py [--no-far] BAUD COMMAND [ARG ...]

Takes the machine-wide lock first (Dire Wolf's pty name is fixed, so two
pairs cannot run at once; a second test run waits here), starts
scripts/radio/start.sh at BAUD (1200 or 9600) in a temp folder with the
far station (scripts/radio/far_station.py) on "far"'s AGW port, and runs
the command inside the pair's network namespace (--no-far: without the
far station, for a command that puts its own station on that port). The command finds the
pair through KAVOT_RADIO_DIR and KAVOT_RADIO_BAUD. Status 77 (skip)
without root or without the packages.
"""
import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
RADIO = os.path.join(TOP, "scripts", "radio")
# Outside the temporary directory, where tests leave nothing behind.
LOCK = "/run/lock/kavot-radio.lock"
SKIP = 77
PACKAGES = ["direwolf", "pulseaudio", "pulseaudio-utils", "libasound2-plugins", "alsa-utils",
            "iproute2"]


def available():
    if os.geteuid() != 0:
        print("SKIP: the radio tests need root (a network namespace for Dire Wolf)")
        return False
    missing = [c for c in ("direwolf", "pulseaudio", "pactl", "unshare", "nsenter", "ip")
               if shutil.which(c) is None]
    if missing:
        print("SKIP: the radio tests need: apt-get install " + " ".join(PACKAGES))
        return False
    return True


class Radio:
    """The pair and the far station, up until stop()."""

    def __init__(self, baud, far=True):
        self.baud = baud
        self.dir = tempfile.mkdtemp(prefix="kavot-radio-")
        os.makedirs(os.path.dirname(LOCK), exist_ok=True)
        self.lock = open(LOCK, "w")
        fcntl.flock(self.lock, fcntl.LOCK_EX)
        start = subprocess.run(["bash", os.path.join(RADIO, "start.sh"), self.dir, str(baud)],
                               stdin=subprocess.DEVNULL, capture_output=True, text=True,
                               timeout=120)
        if start.returncode != 0:
            self.stop()
            raise RuntimeError("start.sh failed:\n" + start.stdout + start.stderr)
        self.far = None
        if far:
            self.far = self.spawn([sys.executable, "-B", os.path.join(RADIO, "far_station.py"),
                                   "8010", "N0BBS", self.path("far-station.log")])
            time.sleep(0.5)

    def path(self, name):
        return os.path.join(self.dir, name)

    def env(self):
        return dict(os.environ, KAVOT_RADIO_DIR=self.dir, KAVOT_RADIO_BAUD=str(self.baud))

    def spawn(self, argv, **kw):
        return subprocess.Popen([self.path("ns.sh"), *argv], env=self.env(),
                                stdin=subprocess.DEVNULL, **kw)

    def run(self, argv, timeout):
        return subprocess.run([self.path("ns.sh"), *argv], env=self.env(),
                              stdin=subprocess.DEVNULL, timeout=timeout).returncode

    def tail(self, name, n=40):
        try:
            with open(self.path(name), errors="replace") as f:
                return "".join(f.readlines()[-n:])
        except OSError:
            return ""

    def stop(self):
        if getattr(self, "far", None) is not None:
            self.far.terminate()
            self.far.wait(5)
        subprocess.run(["bash", os.path.join(RADIO, "stop.sh"), self.dir],
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.lock.close()  # releases the lock
        if not os.environ.get("KAVOT_RADIO_KEEP"):
            shutil.rmtree(self.dir, ignore_errors=True)


def main(argv):
    far = len(argv) < 2 or argv[1] != "--no-far"
    if not far:
        argv = argv[:1] + argv[2:]
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    if not available():
        return SKIP
    radio = Radio(int(argv[1]), far)
    try:
        status = radio.run(argv[2:], timeout=900)
        if status != 0:
            for name in ("far-station.log", "term.log", "far.log"):
                print("---- %s (end)\n%s" % (name, radio.tail(name)), file=sys.stderr)
        return status
    except subprocess.TimeoutExpired:
        print("run_with_radio.py: %s took longer than 900 s" % argv[2], file=sys.stderr)
        return 1
    finally:
        radio.stop()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
