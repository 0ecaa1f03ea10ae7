#!/usr/bin/env python3
"""How long the real binary takes to receive a flood of BELs, against the
same number of spaces: the bell is rung a few times a second at most, so
the two should take about as long.

  bench/bell_flood.py build/kavot [mebibytes] [--repeat N]

kavot runs in tmux on a pty line; each time runs from the first byte sent
to the moment the marker that follows the flood is on the screen."""
import argparse
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from kavot_e2e import Session  # noqa: E402


def flood_seconds(kavot, fill, size):
    with Session(kavot) as s:
        s.open_line()
        s.wait_screen("F1")
        marker = "END-OF-FLOOD"
        t0 = time.time()
        s.send(fill * size + b"\r\n" + marker.encode())
        s.wait_screen(marker, timeout=600)
        took = time.time() - t0
        s.quit()
        return took


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kavot")
    ap.add_argument("mebibytes", nargs="?", type=float, default=2)
    ap.add_argument("--repeat", type=int, default=3)
    a = ap.parse_args()
    size = int(a.mebibytes * 1024 * 1024)
    for name, fill in (("spaces", b" "), ("BELs", b"\x07")):
        times = [flood_seconds(a.kavot, fill, size) for _ in range(a.repeat)]
        print("%-6s %d bytes: median %.2f s (%s)" % (name, size, statistics.median(times),
                                                  " ".join("%.2f" % t for t in times)), flush=True)


if __name__ == "__main__":
    main()
