#!/usr/bin/env python3
"""Runs a command with a private FBB board up for it:

    run_with_fbb.py COMMAND [ARG ...]

The board is set up and started on a free loopback port in a temp folder;
the command finds it through KAVOT_FBB_PORT (its port on 127.0.0.1) and
KAVOT_FBB_DIR (its folder), and the board is stopped when the command
ends. The command's status is the result (77, skip, when no board can be
had here)."""
import os
import subprocess
import sys

from fbb_interop import SKIP, Fbb, fbb_available


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    if not fbb_available():
        return SKIP
    with Fbb() as fbb:
        env = dict(os.environ, KAVOT_FBB_PORT=str(fbb.port), KAVOT_FBB_DIR=fbb.home)
        try:
            status = subprocess.run(argv[1:], env=env, stdin=subprocess.DEVNULL,
                                    timeout=500).returncode
        except subprocess.TimeoutExpired:
            print("run_with_fbb.py: %s took longer than 500 s" % argv[1], file=sys.stderr)
            return 1
        if status != 0:
            print("FBB log (end):\n" + fbb.log(), file=sys.stderr)
        return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
