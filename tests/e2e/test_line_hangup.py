#!/usr/bin/env python3
"""A line that hangs up after a burst, through the real binary on a TCP
line: every byte KAVOT took in reaches the screen and the capture file
before it ends, after an orderly close and after a reset, also while the
help screen holds the far end back."""
import os
import socket
import struct
import sys
import threading
import time

from kavot_e2e import Session, run

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "yapp"))
import yapp_peer  # noqa: E402  (the packets, written from the wire format alone)

def burst(size):
    """`size` bytes of numbered printable lines, so a gap shows where."""
    line = 80
    out = b"".join(b"%08d %s\r\n" % (i, b"x" * (line - 11)) for i in range(size // line + 1))
    return out[:size]


class FarEnd:
    """A listener on the loopback address that takes KAVOT's connection."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.conn = None

    def accept(self, timeout=10):
        self.listener.settimeout(timeout)
        self.conn, self.peer = self.listener.accept()
        self.conn.settimeout(30)

    def kavot_unread(self):
        """Bytes waiting in the kernel for KAVOT to read, from its side of
        the connection in /proc/net/tcp; None when it is not there."""
        local = "%08X:%04X" % (struct.unpack("<I", socket.inet_aton(self.peer[0]))[0], self.peer[1])
        with open("/proc/net/tcp") as f:
            for row in f.readlines()[1:]:
                fields = row.split()
                if fields[1] == local:
                    return int(fields[4].split(":")[1], 16)
        return None

    def wait_read_by_kavot(self, timeout=10):
        """True once KAVOT has read everything sent."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.kavot_unread() == 0:
                return True
            time.sleep(0.02)
        return False

    def close(self):
        self.conn.close()

    def reset(self):
        # SO_LINGER with a zero time: close() sends RST, not FIN.
        self.conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.conn.close()

    def stop(self):
        self.listener.close()


def session(kavot, far):
    """KAVOT connected to `far`, capturing into cap.txt."""
    s = Session(kavot, line="tcp:127.0.0.1:%d" % far.port)
    try:
        far.accept()
        s.wait_screen("For help, press F1")
        s.keys("F4")
        s.wait_screen("Enter file name to capture to: ")
        s.type("cap.txt")
        s.keys("Enter")
        s.wait_screen("Capture file cap.txt opened")
    except BaseException:
        s.close()
        raise
    return s


def captured_after_exit(s, timeout=60):
    status = s.wait_exit(timeout)
    assert status == 1, "a hang-up ends KAVOT with status 1, not %d" % status
    assert s.terminal_restored()
    return s.read_file("cap.txt")


def report(case, sent, captured):
    # Shown and captured are one path: each byte the main loop shows it
    # appends to the capture file.
    print("%-34s sent %8d  shown/captured %8d" % (case, len(sent), len(captured)), flush=True)


def test_a_burst_then_a_close_or_a_reset(kavot):
    # After a close everything comes whole. After a reset what the
    # sender's kernel still held is gone; what KAVOT had read comes whole,
    # without a gap.
    for size in (20_000, 2_000_000):
        for how in ("close", "reset"):
            far = FarEnd()
            with session(kavot, far) as s:
                data = burst(size)
                far.conn.sendall(data)
                far.close() if how == "close" else far.reset()
                captured = captured_after_exit(s)
                report("%d bytes, then %s" % (size, how), data, captured)
                if how == "close":
                    assert captured == data, (len(captured), len(data))
                else:
                    assert len(captured) > 0 and data.startswith(captured), len(captured)
            far.stop()


# The help screen takes nothing from the program's ring, so the far end
# is held back once that is full. KAVOT waits for the help to end, shows
# and captures everything, then ends.
def test_a_hang_up_while_the_help_screen_holds_the_line_back(kavot):
    cases = (
        # Read by KAVOT (its queue and ring) before the reset.
        ("20000 bytes behind help, reset", 20_000, False),
        # More than KAVOT takes while held back: it notices the close
        # although it is not reading for the program, and takes the rest
        # before the reset that follows could drop it.
        ("100000 bytes behind help, close+reset", 100_000, True),
        # Less than the ring holds: nothing is held back, yet the bytes
        # wait in the program's ring until the help ends.
        ("a short goodbye behind help, close+reset", 300, True),
    )
    for case, size, close_first in cases:
        far = FarEnd()
        with session(kavot, far) as s:
            s.keys("F1")
            s.wait_screen("Press a key to continue")
            data = burst(size)
            far.conn.sendall(data)
            if close_first:
                far.conn.shutdown(socket.SHUT_WR)
            read_all = far.wait_read_by_kavot()
            far.reset()
            time.sleep(1.5)
            ended_early = os.path.exists(s.exit_file)
            s.type("q")
            captured = captured_after_exit(s)
            report(case, data, captured)
            assert read_all, "%s: the close went unnoticed while the help screen was up" % case
            assert not ended_early, "%s: ended while the help screen was up" % case
            assert captured == data, (case, len(captured), len(data))
        far.stop()


def recv_until(conn, want, timeout=20):
    got = b""
    conn.settimeout(timeout)
    while want not in got:
        chunk = conn.recv(4096)
        if not chunk:
            raise AssertionError("KAVOT closed the line; got %r" % got)
        got += chunk
    return got


# A file sent by YAPP with the close right behind its last packet: the
# transfer ends and stores it whole before KAVOT ends.
def test_a_yapp_file_sent_just_before_the_close_is_stored_whole(kavot):
    far = FarEnd()
    with session(kavot, far) as s:
        data = os.urandom(300_000)
        s.keys("F2")
        s.wait_screen("What do you want to call the file?")
        s.type("got.bin")
        s.keys("Enter")
        s.wait_screen("Waiting for file transfer to begin")
        far.conn.sendall(yapp_peer.SEND_INIT)
        recv_until(far.conn, yapp_peer.RECEIVE_READY)
        far.conn.sendall(yapp_peer.header(b"got.bin", len(data)))
        recv_until(far.conn, yapp_peer.RECEIVE_FILE)
        for piece in yapp_peer.data_stream(data):
            far.conn.sendall(piece)
        far.conn.sendall(yapp_peer.END_OF_FILE + yapp_peer.END_OF_TRANSFER)
        far.close()
        captured_after_exit(s)
        got = s.read_file("got.bin")
        print("%-34s sent %8d  stored %8d" % ("YAPP file, then close", len(data), len(got)), flush=True)
        assert got == data, len(got)
    far.stop()


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(__file__))
    sys.exit(run([test_a_burst_then_a_close_or_a_reset,
                  test_a_hang_up_while_the_help_screen_holds_the_line_back,
                  test_a_yapp_file_sent_just_before_the_close_is_stored_whole], sys.argv))
