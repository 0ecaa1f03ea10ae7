#!/usr/bin/env python3
"""YAPP throughput, by hand: kavot on a pty line in tmux receives and then
sends a file of random bytes (10 MB unless told otherwise) with a peer on
the other side: bench/yapp_bench_peer.cpp (built beside kavot with
KAVOT_BENCH) when it is there, else the tests' peer tests/yapp/yapp_peer.py. Each time is set against two raw
copies of the same bytes: through a pty pair between two plain processes,
and into kavot's capture file over its own pty (the main loop's path,
which shows every byte).

  bench/yapp_throughput.py build/kavot [megabytes] [--repeat N] [--no-capture] [--peer PATH]

Prints seconds, MB/s and the ratio of each transfer to the raw copies;
with --repeat, the median of N runs of each. --no-capture skips the
capture copy (slow, and not a YAPP path).

Like for like: kavot's receive is timed from the peer's start, and set
against the whole raw copy, which starts its writer inside the time too
(with the native peer, whose start costs nothing, against the raw copy
from its first byte);
kavot's send is timed from the Enter key, with the peer already waiting,
and set against the raw copy from its first byte, which has no interpreter
start in it either. Each time ends when the last byte is in (raw) or when
the peer reports (YAPP), not when a process has exited."""
import argparse
import json
import os
import subprocess
import sys
import threading
import time
import tty

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "tests", "yapp"))
from kavot_e2e import Session  # noqa: E402
from yapp_e2e import last_row  # noqa: E402

PEER = os.path.join(ROOT, "tests", "yapp", "yapp_peer.py")


def raw_copy_seconds(data):
    """The same bytes through a pty pair: written to the slave side by one
    process, read from the master side by this one. Returns the seconds
    from the writer's start and from the first byte read."""
    master, slave = os.openpty()
    tty.setraw(slave)
    path = os.ttyname(slave)
    writer_code = ("import os,sys,tty; fd=os.open(sys.argv[1], os.O_RDWR|os.O_NOCTTY); tty.setraw(fd);"
                   "d=open(sys.argv[2],'rb').read(); v=memoryview(d)\n"
                   "while v: v=v[os.write(fd, v[:65536]):]\n"
                   "os.close(fd)")
    src = "/tmp/yapp-bench-raw-%d.bin" % os.getpid()
    with open(src, "wb") as f:
        f.write(data)
    start = time.monotonic()
    w = subprocess.Popen([sys.executable, "-c", writer_code, path, src])
    got = len(os.read(master, 65536))
    first = time.monotonic()
    while got < len(data):
        got += len(os.read(master, 65536))
    end = time.monotonic()
    w.wait()
    os.close(master)
    os.close(slave)
    os.unlink(src)
    return end - start, end - first


def capture_seconds(kavot, data):
    """The same bytes sent raw to kavot's pty while F4 captures them."""
    with Session(kavot) as s:
        s.wait_screen("For help, press F1")
        s.open_line()
        s.keys("F4")
        s.wait_screen("Enter file name to capture to: ")
        s.type("raw.cap")
        s.keys("Enter")
        s.wait_screen("Capture file raw.cap opened")
        path = s.path("raw.cap")
        start = time.monotonic()
        s.send(data)
        while os.path.getsize(path) < len(data) - (1 << 16):
            time.sleep(0.01)
        elapsed = time.monotonic() - start
        s.keys("F6")
        # After random bytes the cursor stands anywhere in its row, so the
        # message may wrap: look for it in the rows joined up.
        s.wait_screen(lambda scr: "Capture file raw.cap closed" in scr.replace("\n", ""))
        with open(path, "rb") as f:
            assert f.read() == data, "captured bytes differ"
        s.keys("M-x")
        s.wait_exit()
        return elapsed


def yapp_seconds(kavot, data, timeout, peer):
    with Session(kavot) as s:
        s.wait_screen("For help, press F1")
        pty = s.pty_name()
        source = s.path("bench-src.bin")
        with open(source, "wb") as f:
            f.write(data)

        s.keys("F2")
        s.wait_screen(lambda scr: last_row(scr).startswith("What do you want to call the file?"))
        s.type("bench-in.bin")
        s.keys("Enter")
        s.wait_screen(lambda scr: last_row(scr) == "Waiting for file transfer to begin")
        start = time.monotonic()
        p = subprocess.Popen(peer + ["--pty", pty, "send", source,
                                     "--timeout", str(timeout)], stdout=subprocess.PIPE, text=True)
        rep = p.stdout.readline()
        receive_s = time.monotonic() - start
        p.communicate(timeout=60)
        assert p.returncode == 0, rep
        s.wait_screen(lambda scr: last_row(scr) == "File Transfer Complete", timeout=timeout)
        with open(s.path("bench-in.bin"), "rb") as f:
            assert f.read() == data, "received file differs"

        target = s.path("bench-peer.bin")
        p = subprocess.Popen(peer + ["--pty", pty, "receive", target,
                                     "--timeout", str(timeout)], stdout=subprocess.PIPE, text=True)
        time.sleep(0.5)
        s.keys("F3")
        s.wait_screen(lambda scr: last_row(scr).startswith("What file do you want to send?"))
        s.type("bench-src.bin")
        start = time.monotonic()
        s.keys("Enter")
        rep = p.stdout.readline()
        send_s = time.monotonic() - start
        p.communicate(timeout=60)
        assert p.returncode == 0, rep
        with open(target, "rb") as f:
            assert f.read() == data, "sent file differs"
        s.keys("M-x")
        s.wait_exit()
        return receive_s, send_s, json.loads(rep)


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("kavot")
    ap.add_argument("megabytes", nargs="?", type=float, default=10.0)
    ap.add_argument("--repeat", type=int, default=1, metavar="N")
    ap.add_argument("--no-capture", action="store_true")
    ap.add_argument("--timeout", type=float, default=60.0,
                    help="seconds the peer waits for the line (raise it under valgrind)")
    ap.add_argument("--peer", metavar="PATH",
                    help="the far end: default yapp_bench_peer beside kavot (a build with "
                         "KAVOT_BENCH), else tests/yapp/yapp_peer.py")
    args = ap.parse_args(argv[1:])
    native = os.path.join(os.path.dirname(os.path.abspath(args.kavot)), "yapp_bench_peer")
    peer_path = args.peer or (native if os.access(native, os.X_OK) else PEER)
    peer = [sys.executable, "-B", peer_path] if peer_path.endswith(".py") else [peer_path]
    # A native peer starts in a millisecond: both directions are then set
    # against the raw copy from its first byte.
    receive_base = "whole" if peer_path.endswith(".py") else "first"
    data = os.urandom(int(args.megabytes * 1000 * 1000))
    raw, raw_data, capture, receive, send = [], [], [], [], []
    for _ in range(args.repeat):
        whole, from_first = raw_copy_seconds(data)
        raw.append(whole)
        raw_data.append(from_first)
        if not args.no_capture:
            capture.append(capture_seconds(args.kavot, data))
        r, s, _ = yapp_seconds(args.kavot, data, args.timeout, peer)
        receive.append(r)
        send.append(s)
    raw_s, raw_data_s = median(raw), median(raw_data)
    n = len(data) / 1e6
    print("bytes: %d%s; peer %s" % (len(data), ", median of %d runs" % args.repeat if args.repeat > 1 else "",
                                    peer_path))
    print("raw copy over a pty pair:     %6.3f s  %7.2f MB/s" % (raw_s, n / raw_s))
    print("  from its first byte:        %6.3f s  %7.2f MB/s" % (raw_data_s, n / raw_data_s))
    capture_s = median(capture) if capture else None
    if capture_s:
        print("raw into kavot's capture (F4): %5.3f s  %7.2f MB/s" % (capture_s, n / capture_s))
    for what, t, base, against in [
            ("kavot receives (F2):", median(receive), raw_s if receive_base == "whole" else raw_data_s,
             "the pty pair" if receive_base == "whole" else "the pty pair from its first byte"),
            ("kavot sends (F3):   ", median(send), raw_data_s, "the pty pair from its first byte")]:
        line = "%s          %6.3f s  %7.2f MB/s  ratio %.2f to %s" % (what, t, n / t, t / base, against)
        if capture_s:
            line += ", %.2f to the capture" % (t / capture_s)
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
