"""A small client of the AGW network protocol (Dire Wolf's AGW port), for
the scripts that play a station on the air: registers a call, takes
connections, sends data no faster than the link carries it.

A frame is a 36-byte header (port, kind, PID, the calls from and to as
10-byte fields, the data length little-endian at offset 28) and its data.
"""
import socket
import struct
import threading
import time

HEADER = struct.Struct("<B3xcxB x10s10sI4x")


def encode(kind, call_from=b"", call_to=b"", data=b"", pid=0, port=0):
    return HEADER.pack(port, kind, pid, call_from.ljust(10, b"\0")[:10],
                       call_to.ljust(10, b"\0")[:10], len(data)) + data


def call_of(field):
    return field.split(b"\0", 1)[0].strip().decode("ascii", "replace")


class Agw:
    """One connection to an AGW server, with a reader thread; frames are
    passed to `on_frame(kind, call_from, call_to, data)` on that thread."""

    def __init__(self, host, port, on_frame, timeout=30.0):
        deadline = time.time() + timeout
        while True:
            try:
                self.sock = socket.create_connection((host, port), timeout=5)
                break
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.5)
        self.sock.settimeout(None)
        self.on_frame = on_frame
        self.lock = threading.Lock()
        self.outstanding = {}      # call -> frames outstanding, from Y
        self.y_answered = threading.Condition()
        self.closed = False
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def send(self, kind, call_from="", call_to="", data=b"", pid=0):
        frame = encode(kind, call_from.encode(), call_to.encode(), data, pid)
        with self.lock:
            self.sock.sendall(frame)

    def register(self, call):
        self.send(b"X", call)

    def _recv_exact(self, n):
        buf = b""
        while len(buf) < n:
            chunk = self.sock.recv(n - len(buf))
            if not chunk:
                raise EOFError
            buf += chunk
        return buf

    def _read(self):
        try:
            while True:
                head = self._recv_exact(HEADER.size)
                _, kind, _, cfrom, cto, n = HEADER.unpack(head)
                data = self._recv_exact(n) if n else b""
                if kind == b"Y":
                    with self.y_answered:
                        self.outstanding[call_of(cto)] = struct.unpack("<I", data[:4])[0]
                        self.y_answered.notify_all()
                    continue
                self.on_frame(kind, call_of(cfrom), call_of(cto), data)
        except (EOFError, OSError):
            self.closed = True
            self.on_frame(b"", "", "", b"")

    def frames_outstanding(self, me, peer, timeout=10.0):
        """Asks with Y how many frames to `peer` are not yet acknowledged."""
        with self.y_answered:
            self.outstanding.pop(peer, None)
            self.send(b"Y", me, peer)
            self.y_answered.wait_for(lambda: peer in self.outstanding, timeout)
            return self.outstanding.get(peer, 0)

    def send_data(self, me, peer, data, paclen=128, window=8):
        """Sends `data` in blocks of at most `paclen`, keeping at most
        `window` frames outstanding."""
        at = 0
        while at < len(data):
            if self.frames_outstanding(me, peer) >= window:
                time.sleep(0.2)
                continue
            for _ in range(window):
                if at >= len(data):
                    break
                self.send(b"D", me, peer, data[at:at + paclen], pid=0xF0)
                at += paclen

    def drain(self, me, peer, timeout=120.0):
        """Waits until nothing to `peer` is outstanding."""
        deadline = time.time() + timeout
        while time.time() < deadline and not self.closed:
            if self.frames_outstanding(me, peer) == 0:
                return True
            time.sleep(0.2)
        return False

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
