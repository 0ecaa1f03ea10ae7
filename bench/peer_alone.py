#!/usr/bin/env python3
"""What the YAPP peer costs on its own: it sends and receives a file of
random bytes over a pty pair against a counterpart in this process that
only answers the handshake and reads or writes in large blocks. Each time
is set against bench/yapp_throughput.py's raw copy of the same bytes.

  bench/peer_alone.py [megabytes] [--repeat N] [--peer PATH]

Both clocks start before the Python process is started (the peer, or the
raw copy's writer) and stop when the last byte is in (raw) or when the peer
has reported (the peer), as in bench/yapp_throughput.py. For the peer
receiving, a second time starts at the offer, once the peer is up, as
kavot's send is timed there; it is set against the raw copy from its
first byte. --peer measures another copy of the peer, an older one say."""
import argparse
import os
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..")
sys.path.insert(0, HERE)
from yapp_throughput import median, raw_copy_seconds  # noqa: E402

PEER = os.path.join(ROOT, "tests", "yapp", "yapp_peer.py")
BLOCK = 65536
PACKET = 255  # what kavot puts in a data packet


def stream_after_header(data):
    """The data packets and end-of-file as a sender puts them on the line."""
    parts = []
    for i in range(0, len(data), PACKET):
        piece = data[i:i + PACKET]
        parts.append(bytes([0x02, len(piece)]))
        parts.append(piece)
    parts.append(b"\x03\x01")
    return b"".join(parts)


class Master:
    """The pty's master side, read in large blocks."""

    def __init__(self):
        # Left as opened: the peer puts the line in raw mode (termios
        # calls on the master would act on the slave side too).
        self.fd, self.slave = os.openpty()
        self.path = os.ttyname(self.slave)
        self.buf = b""

    def read_at_least(self, n):
        while len(self.buf) < n:
            self.buf += os.read(self.fd, BLOCK)
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def write(self, data):
        view = memoryview(data)
        while view:
            view = view[os.write(self.fd, view[:1 << 20]):]

    def wait_raw_slave(self):
        """Until the peer has put the slave side in raw mode without echo:
        before that, what is written to it may be flushed or echoed."""
        while termios.tcgetattr(self.slave)[3] & (termios.ICANON | termios.ECHO):
            time.sleep(0.0005)

    def close(self):
        os.close(self.fd)
        os.close(self.slave)


def expect(master, want):
    got = master.read_at_least(len(want))
    assert got == want, (got.hex(), want.hex())


def peer_send_seconds(peer, source, data):
    """The peer sends; this side answers and reads in 64 KiB blocks."""
    m = Master()
    rest = len(stream_after_header(data))
    chunks = []
    start = time.monotonic()
    p = subprocess.Popen([sys.executable, "-B", peer, "--pty", m.path, "send", source],
                         stdout=subprocess.PIPE)
    expect(m, b"\x05\x01")
    m.write(b"\x06\x01")
    head = m.read_at_least(2)
    m.read_at_least(head[1] or 256)
    m.write(b"\x06\x02")
    chunks.append(m.buf)
    got, m.buf = len(m.buf), b""
    while got < rest:
        chunk = os.read(m.fd, BLOCK)
        got += len(chunk)
        chunks.append(chunk)
    m.write(b"\x06\x03")
    expect(m, b"\x04\x01")
    m.write(b"\x06\x04")
    report = p.stdout.readline()
    elapsed = time.monotonic() - start
    p.communicate()
    m.close()
    assert p.returncode == 0, report
    assert b"".join(chunks) == stream_after_header(data), "sent stream differs"
    return elapsed


def peer_receive_seconds(peer, target, data):
    """The peer receives; this side writes the whole stream in large blocks.
    Returns the time with the peer's start and the time from the offer."""
    m = Master()
    fields = b"bench.bin\x00" + b"%6d" % len(data) + b"\x00"
    head = bytes([0x01, len(fields)]) + fields
    body = stream_after_header(data)
    start = time.monotonic()
    p = subprocess.Popen([sys.executable, "-B", peer, "--pty", m.path, "receive", target],
                         stdout=subprocess.PIPE)
    m.wait_raw_slave()
    offer = time.monotonic()
    m.write(b"\x05\x01")
    expect(m, b"\x06\x01")
    m.write(head)
    expect(m, b"\x06\x02")
    m.write(body)
    expect(m, b"\x06\x03")
    m.write(b"\x04\x01")
    expect(m, b"\x06\x04")
    report = p.stdout.readline()
    end = time.monotonic()
    p.communicate()
    m.close()
    assert p.returncode == 0, report
    with open(target, "rb") as f:
        assert f.read() == data, "received file differs"
    return end - start, end - offer


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("megabytes", nargs="?", type=float, default=10.0)
    ap.add_argument("--repeat", type=int, default=5, metavar="N")
    ap.add_argument("--peer", default=PEER, help="the peer to measure (default: the tests' own)")
    args = ap.parse_args(argv[1:])
    data = os.urandom(int(args.megabytes * 1000 * 1000))
    raw, raw_data, send, receive, receive_from_offer = [], [], [], [], []
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "bench.bin")
        with open(source, "wb") as f:
            f.write(data)
        for _ in range(args.repeat):
            whole, from_first = raw_copy_seconds(data)
            raw.append(whole)
            raw_data.append(from_first)
            send.append(peer_send_seconds(args.peer, source, data))
            target = os.path.join(tmp, "got.bin")
            if os.path.exists(target):
                os.unlink(target)  # not a truncation inside the time
            r, o = peer_receive_seconds(args.peer, target, data)
            receive.append(r)
            receive_from_offer.append(o)
    raw_s, raw_data_s = median(raw), median(raw_data)
    n = len(data) / 1e6
    print("bytes: %d, median of %d runs" % (len(data), args.repeat))
    for what, t, base in [("raw copy over a pty pair:", raw_s, raw_s),
                          ("  from its first byte:", raw_data_s, raw_data_s),
                          ("peer sends:", median(send), raw_s),
                          ("peer receives:", median(receive), raw_s),
                          ("peer receives, from the offer:", median(receive_from_offer), raw_data_s)]:
        print("%-31s %6.3f s  %7.2f MB/s  ratio %.2f" % (what, t, n / t, t / base))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
