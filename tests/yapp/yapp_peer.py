#!/usr/bin/env python3
"""A YAPP peer for trying KAVOT's transfers from the other end of the line.

Written from the wire format alone (it shares nothing with the program):
sends or receives one file over a tty device (a pty's slave side, say) or a
TCP socket, and misbehaves on request: wrong sizes, length bytes of 0, a
date field, a cancel in the middle, silence after the first byte of a
packet or altogether, writes split at random points.

It prints one JSON line with what happened and exits with 0 when that is
the result asked for with --expect (default: complete).

  yapp_peer.py --pty /dev/pts/7 send FILE [--name N] [--announce SIZE] ...
  yapp_peer.py --tcp host:port receive OUTFILE [--cancel-after N] ...

Options after the role: yapp_peer.py --pty P send F --split 3 --timeout 5.
"""

import argparse
import json
import mmap
import os
import select
import struct
import sys
import termios
import time
import tty

# socket and random are imported where they are used: most runs need
# neither, and the start of the interpreter counts in every transfer.

BLOCK = 65536  # bytes per read, and about the bytes per write of data packets

SOH, STX, ETX, EOT, ENQ, ACK, CAN = 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x18

STX_BYTE = bytes([STX])
SEND_INIT = bytes([ENQ, 0x01])
RECEIVE_READY = bytes([ACK, 0x01])
RECEIVE_FILE = bytes([ACK, 0x02])
END_OF_FILE = bytes([ETX, 0x01])
ACK_END_OF_FILE = bytes([ACK, 0x03])
END_OF_TRANSFER = bytes([EOT, 0x01])
ACK_END_OF_TRANSFER = bytes([ACK, 0x04])
CANCEL = bytes([CAN, 0x06]) + b"Abort\r"


# ---- packets ----------------------------------------------------------------

def header(name, size, date=None, zero_length=False):
    """SOH, length, name, 00h, size as "%6d", 00h[, date, 00h].

    With zero_length the length byte is 0 and the fields are padded with
    00h to the 256 bytes that a length of 0 stands for."""
    body = bytes(name) + b"\0" + b"%6d" % size + b"\0"
    if date is not None:
        body += date + b"\0"
    if zero_length:
        if len(body) > 256:
            raise ValueError("header fields longer than 256 bytes")
        return bytes([SOH, 0]) + body.ljust(256, b"\0")
    if len(body) > 255:
        raise ValueError("header fields longer than 255 bytes")
    return bytes([SOH, len(body)]) + body


def data_packets(data, packet_size=255):
    """STX, length, data; a packet of 256 bytes has the length byte 0."""
    if not 1 <= packet_size <= 256:
        raise ValueError("packet size must be 1 to 256")
    return [bytes([STX, len(data[i:i + packet_size]) & 0xFF]) + data[i:i + packet_size]
            for i in range(0, len(data), packet_size)]


_layouts = {}


def layout(field, count):
    """A struct layout of `count` times `field`, kept for the next call:
    with it a run of packets is taken apart or put together in C rather
    than one packet at a time."""
    key = (field, count)
    found = _layouts.get(key)
    if found is None:
        if len(_layouts) > 512:
            _layouts.clear()
        found = _layouts[key] = struct.Struct(field * count)
    return found


def data_stream(data, packet_size=255, count=None, block=BLOCK):
    """The first `count` (default: all) of data_packets(data, packet_size)
    back to back, in pieces of whole packets of about `block` bytes."""
    if not 1 <= packet_size <= 256:
        raise ValueError("packet size must be 1 to 256")
    full = len(data) // packet_size
    total = -(-len(data) // packet_size)
    count = total if count is None else min(count, total)
    per_piece = max(1, block // (packet_size + 2))
    head = bytes([STX, packet_size & 0xFF])
    i = 0
    while i < min(count, full):
        k = min(count, full, i + per_piece) - i
        # head.join puts a head before each packet's data, given one empty field first.
        yield head.join([b"", *layout("%ds" % packet_size, k).unpack_from(data, i * packet_size)])
        i += k
    if count > full:
        rest = data[full * packet_size:]
        yield bytes([STX, len(rest)]) + rest


def run_of_packets(buf, pos):
    """(k, n): the k >= 0 whole data packets of n bytes each that lie back
    to back in buf from pos on."""
    if len(buf) - pos < 2 or buf[pos] != STX:
        return 0, 0
    n = buf[pos + 1] or 256
    step = n + 2
    k = (len(buf) - pos) // step
    kinds = buf[pos:pos + k * step:step]
    lengths = buf[pos + 1:pos + k * step:step]
    return min(len(kinds) - len(kinds.lstrip(STX_BYTE)),
               len(lengths) - len(lengths.lstrip(buf[pos + 1:pos + 2]))), n


def dos_date_field(t=None):
    """The date field some YAPP programs add after the size: DOS date and
    time as eight hex digits."""
    lt = time.localtime(t)
    date = ((lt.tm_year - 1980) << 9) | (lt.tm_mon << 5) | lt.tm_mday
    tod = (lt.tm_hour << 11) | (lt.tm_min << 5) | (lt.tm_sec // 2)
    return b"%04X%04X" % (date, tod)


def parse_size(text):
    """White space, an optional sign, decimal digits; stops at anything else."""
    i = 0
    while i < len(text) and text[i] in b" \t\n\v\f\r":
        i += 1
    sign = 1
    if i < len(text) and text[i] in b"+-":
        sign = -1 if text[i] == ord("-") else 1
        i += 1
    value = 0
    while i < len(text) and 0x30 <= text[i] <= 0x39:
        value = value * 10 + text[i] - 0x30
        i += 1
    return sign * value


def parse_header_fields(body):
    """(name, size) from the bytes after the length byte."""
    end = body.find(b"\0")
    if end < 0:
        return bytes(body), 0
    return bytes(body[:end]), parse_size(body[end + 1:])


# ---- the line ----------------------------------------------------------------

class Hangup(Exception):
    pass


class Timeout(Exception):
    pass


class Line:
    """A tty device or a connected socket, read in large pieces.

    The descriptor is put in non-blocking mode: a read takes what is there
    and waits only when nothing is, which spares a system call per piece
    while a transfer streams. The bytes read and not yet taken are
    buf[pos:]; buf is replaced, never changed, so slices of it stay valid."""

    def __init__(self, fd=None, sock=None):
        self.fd = fd
        self.sock = sock
        self.buf = b""
        self.pos = 0
        if sock is not None:
            sock.setblocking(False)
        else:
            os.set_blocking(fd, False)
        self.readable = select.poll()
        self.readable.register(self.fileno(), select.POLLIN)

    @classmethod
    def open_tty(cls, path):
        fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd)
        attrs = termios.tcgetattr(fd)
        attrs[3] &= ~termios.ECHO
        termios.tcsetattr(fd, termios.TCSANOW, attrs)
        return cls(fd=fd)

    @classmethod
    def connect(cls, address, wait_s=10.0):
        """Connects, trying again for a while if nobody listens yet."""
        import socket
        host, port = address.rsplit(":", 1)
        end = time.monotonic() + wait_s
        while True:
            try:
                sock = socket.create_connection((host, int(port)))
                break
            except ConnectionRefusedError:
                if time.monotonic() > end:
                    raise
                time.sleep(0.05)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return cls(sock=sock)

    @classmethod
    def listen(cls, address):
        import socket
        host, _, port = address.rpartition(":")
        server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.bind((host or "127.0.0.1", int(port)))
        server.listen(1)
        sock, _ = server.accept()
        server.close()
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return cls(sock=sock)

    def fileno(self):
        return self.fd if self.fd is not None else self.sock.fileno()

    def write(self, data):
        view = memoryview(data)
        while view:
            try:
                if self.sock is not None:
                    n = self.sock.send(view)
                else:
                    n = os.write(self.fd, view)
            except BlockingIOError:
                select.select([], [self.fileno()], [])  # waits for room, as a blocking write
                continue
            view = view[n:]

    def _read(self, timeout):
        """One piece from the line; Timeout or Hangup instead of nothing."""
        while True:
            try:
                chunk = self.sock.recv(BLOCK) if self.sock is not None else os.read(self.fd, BLOCK)
                break
            except BlockingIOError:
                if not self.readable.poll(max(0.0, timeout) * 1000):
                    raise Timeout() from None
            except OSError as e:  # EIO: the pty's other side is gone
                raise Hangup() from e
        if not chunk:
            raise Hangup()
        return chunk

    def fill(self, timeout):
        """Adds one piece to what is unread."""
        chunk = self._read(timeout)
        if self.pos < len(self.buf):
            chunk = self.buf[self.pos:] + chunk
        self.buf = chunk
        self.pos = 0

    def need(self, n, timeout):
        """Exactly n bytes; Timeout when the line stays silent that long."""
        while len(self.buf) - self.pos < n:
            self.fill(timeout)
        out = self.buf[self.pos:self.pos + n]
        self.pos += n
        return out

    def gather(self, seconds):
        """What is unread and whatever arrives within `seconds`, for watching
        a silent phase; returns early once a cancel is among it."""
        end = time.monotonic() + seconds
        pieces = [self.buf[self.pos:]]
        self.buf, self.pos = b"", 0
        seen = pieces[0]  # the newest piece and the few bytes before it
        while CANCEL not in seen:
            left = end - time.monotonic()
            if left <= 0:
                break
            try:
                chunk = self._read(left)
            except (Timeout, Hangup):
                break
            seen = seen[-(len(CANCEL) - 1):] + chunk
            pieces.append(chunk)
        return b"".join(pieces)

    def close(self):
        if self.sock is not None:
            self.sock.close()
        elif self.fd is not None:
            os.close(self.fd)


class Writer:
    """Writes whole, or cut at random points with short pauses between."""

    def __init__(self, line, split_seed=None, max_piece=64, pause_s=0.002):
        self.line = line
        self.rng = None
        if split_seed is not None:
            import random
            self.rng = random.Random(split_seed)
        self.max_piece = max_piece
        self.pause_s = pause_s

    def send(self, data):
        if self.rng is None:
            self.line.write(data)
            return
        i = 0
        while i < len(data):
            n = self.rng.randint(1, self.max_piece)
            self.line.write(data[i:i + n])
            i += n
            if self.rng.random() < 0.2:
                time.sleep(self.rng.uniform(0, self.pause_s))


# ---- the two sides -----------------------------------------------------------

class Outcome(Exception):
    """Ends a run early with a result other than complete."""

    def __init__(self, result, **detail):
        super().__init__(result)
        self.result = result
        self.detail = detail


def rest_is_cancel(line):
    """After a CAN: whether the other seven bytes of a cancel follow."""
    try:
        return line.need(len(CANCEL) - 1, 2.0) == CANCEL[1:]
    except (Timeout, Hangup):
        return False


def expect_answer(line, want, timeout, what):
    got = line.need(1, timeout)
    if got[0] == CAN:
        raise Outcome("remote-cancel", at=what, cancel_ok=rest_is_cancel(line))
    got += line.need(len(want) - 1, timeout)
    if got != want:
        raise Outcome("protocol-error", at=what, want=want.hex(), got=got.hex())


def watch_silently(line, seconds, what):
    """Stay silent and see whether the other side gives up with a cancel."""
    seen = line.gather(seconds)
    if CANCEL in seen:
        raise Outcome("remote-cancel", at=what, cancel_ok=True)
    raise Outcome("stalled", at=what, seen=seen.hex())


def read_file(path):
    """The file's bytes, mapped rather than copied where that works."""
    with open(path, "rb") as f:
        try:
            return mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
        except (OSError, ValueError):  # empty, or not a plain file
            return f.read()


def run_send(line, args):
    data = read_file(args.file)
    name = os.fsencode(args.name if args.name is not None else os.path.basename(args.file))
    size = args.announce if args.announce is not None else len(data)
    writer = Writer(line, args.split)
    date = dos_date_field() if args.date else None
    if args.silent:
        watch_silently(line, args.timeout, "start")

    writer.send(SEND_INIT)
    expect_answer(line, RECEIVE_READY, args.timeout, "receive-ready")
    head = header(name, size, date, args.zero_length)
    if args.stall == "header":
        writer.send(head[:1])
        watch_silently(line, args.timeout, "header")
    writer.send(head)
    expect_answer(line, RECEIVE_FILE, args.timeout, "receive-file")

    packet_size = 256 if args.zero_length else 255
    count = -(-len(data) // packet_size)
    if args.cancel_after is not None:
        # Packets go until the bytes sent reach cancel_after.
        count = min(count, max(0, -(-args.cancel_after // packet_size)))
    stall_packet = int(args.stall.split(":")[1]) if args.stall and args.stall.startswith("data:") else None
    if args.stall == "data":
        stall_packet = 0
    if stall_packet is not None and 0 <= stall_packet < count:
        for piece in data_stream(data, packet_size, stall_packet):
            writer.send(piece)
        writer.send(STX_BYTE)
        watch_silently(line, args.timeout, "data")
    for piece in data_stream(data, packet_size, count):
        writer.send(piece)
    sent = min(len(data), count * packet_size)
    if args.cancel_after is not None:
        writer.send(CANCEL)
        got = line.gather(args.timeout if args.timeout < 5 else 5)
        raise Outcome("cancelled", sent=sent, cancel_ok=CANCEL in got)

    if args.stall == "eof":
        writer.send(END_OF_FILE[:1])
        watch_silently(line, args.timeout, "end-of-file")
    writer.send(END_OF_FILE)
    expect_answer(line, ACK_END_OF_FILE, args.timeout, "ack-end-of-file")
    writer.send(END_OF_TRANSFER)
    expect_answer(line, ACK_END_OF_TRANSFER, args.timeout, "ack-end-of-transfer")
    return {"result": "complete", "sent": sent, "announced": size}


def answer(writer, line, packet, args, stage):
    if args.stall == stage:
        writer.send(packet[:1])
        watch_silently(line, args.timeout, stage)
    writer.send(packet)


class Received:
    """The data of the packets as they come, written on to `out` in large
    pieces, until a cancel is due once `cancel_after` bytes are in; packets
    after that are only counted."""

    def __init__(self, out, cancel_after):
        self.out = out
        self.pieces = []
        self.unwritten = 0
        self.size = 0
        self.packets = 0
        self.largest = 0
        self.cancel_after = cancel_after
        self.cancelled = False

    def wanted(self, n):
        """How many packets of n bytes to take before the cancel is due."""
        if self.cancel_after is None or self.cancelled:
            return None
        return max(1, -(-(self.cancel_after - self.size) // n))

    def add(self, pieces, k, n):
        """k packets of n bytes; true when they make the cancel due."""
        self.packets += k
        self.largest = max(self.largest, n)
        if self.cancelled:
            return False
        self.pieces.extend(pieces)
        self.size += k * n
        self.unwritten += k * n
        if self.unwritten >= 4 * BLOCK:
            self.flush()
        self.cancelled = self.cancel_after is not None and self.size >= self.cancel_after
        return self.cancelled

    def flush(self):
        self.out.write(b"".join(self.pieces))
        self.pieces.clear()
        self.unwritten = 0


def receive_data(line, writer, args, got):
    """The data packets up to end-of-file, into got."""
    while True:
        buf, pos = line.buf, line.pos
        rest = len(buf) - pos
        if rest == 0 or buf[pos] == STX and (rest < 2 or rest < (buf[pos + 1] or 256) + 2):
            line.fill(args.timeout)  # a packet not yet all in
            continue
        # Whole packets go in runs: a sender writes them faster than they are read.
        k, n = run_of_packets(buf, pos)
        if k:
            k = min(k, got.wanted(n) or k)
            line.pos += k * (n + 2)
            if got.add(layout("2x%ds" % n, k).unpack_from(buf, pos), k, n):
                writer.send(CANCEL)
            continue
        kind = line.need(1, args.timeout)[0]
        if kind == ETX:
            second = line.need(1, args.timeout)[0]
            if second != 0x01:
                raise Outcome("protocol-error", at="end-of-file", got="03%02x" % second)
            return
        elif kind == CAN:
            raise Outcome("remote-cancel", at="data", cancel_ok=rest_is_cancel(line),
                          received=got.size)
        else:
            raise Outcome("protocol-error", at="data", got="%02x" % kind)


def run_receive(line, args):
    writer = Writer(line, args.split)
    expect_answer(line, SEND_INIT, args.timeout, "send-init")
    if args.silent:
        watch_silently(line, args.timeout, "receive-ready")
    answer(writer, line, RECEIVE_READY, args, "ready")

    first = line.need(1, args.timeout)
    if first[0] == CAN:
        raise Outcome("remote-cancel", at="header", cancel_ok=rest_is_cancel(line))
    if first[0] != SOH:
        raise Outcome("protocol-error", at="header", got=first.hex())
    length = line.need(1, args.timeout)[0] or 256
    body = line.need(length, args.timeout)
    name, size = parse_header_fields(body)
    answer(writer, line, RECEIVE_FILE, args, "file")

    # The file holds what has come, also when the transfer fails.
    with open(args.file, "wb") as out:
        got = Received(out, args.cancel_after)
        try:
            receive_data(line, writer, args, got)
        finally:
            got.flush()
    detail = {"name": name.decode("latin-1"), "announced": size,
              "received": got.size, "packets": got.packets,
              "largest_packet": got.largest}
    if got.cancelled:
        seen = line.gather(5.0)
        raise Outcome("cancelled", cancel_ok=CANCEL in seen, **detail)
    answer(writer, line, ACK_END_OF_FILE, args, "eof")
    expect_answer(line, END_OF_TRANSFER, args.timeout, "end-of-transfer")
    answer(writer, line, ACK_END_OF_TRANSFER, args, "eot")
    return dict(result="complete", **detail)


# ---- command line -------------------------------------------------------------

def build_parser():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    where = p.add_mutually_exclusive_group(required=True)
    where.add_argument("--pty", metavar="PATH", help="a tty device, e.g. the slave side of a pty")
    where.add_argument("--tcp", metavar="HOST:PORT", help="connect to a TCP listener")
    where.add_argument("--listen", metavar="[HOST:]PORT", help="accept one TCP connection")
    common = argparse.ArgumentParser(add_help=False)
    common.add_argument("--timeout", type=float, default=60.0,
                        help="seconds of silence before giving up (default 60)")
    common.add_argument("--split", type=int, metavar="SEED",
                        help="cut every write at random points, with short pauses")
    common.add_argument("--silent", action="store_true",
                        help="never send anything (sender) or never answer the offer (receiver)")
    common.add_argument("--expect", default="complete",
                        help="result that counts as success: complete, cancelled, "
                             "remote-cancel, stalled, timeout, protocol-error")
    sub = p.add_subparsers(dest="role", required=True)

    s = sub.add_parser("send", parents=[common], help="offer FILE and send it")
    s.add_argument("file")
    s.add_argument("--name", help="name in the header (default: FILE's base name)")
    s.add_argument("--announce", type=int, metavar="SIZE",
                   help="size in the header instead of the real one")
    s.add_argument("--zero-length", action="store_true",
                   help="length byte 0: a 256-byte header and 256-byte data packets")
    s.add_argument("--date", action="store_true", help="a date field after the size")
    s.add_argument("--cancel-after", type=int, metavar="BYTES",
                   help="send a cancel instead of the data packets after BYTES")
    s.add_argument("--stall", metavar="WHERE",
                   help="send only the first byte of: header, data, data:K (packet K), eof")

    r = sub.add_parser("receive", parents=[common], help="accept one file and write it to FILE")
    r.add_argument("file")
    r.add_argument("--cancel-after", type=int, metavar="BYTES",
                   help="send a cancel once BYTES have come")
    r.add_argument("--stall", metavar="WHERE",
                   help="send only the first byte of the answer: ready, file, eof, eot")
    return p


def main(argv=None):
    args = build_parser().parse_args(argv)
    if args.pty:
        line = Line.open_tty(args.pty)
    elif args.tcp:
        line = Line.connect(args.tcp)
    else:
        line = Line.listen(args.listen)
    try:
        report = run_send(line, args) if args.role == "send" else run_receive(line, args)
    except Outcome as o:
        report = dict(result=o.result, **o.detail)
    except Timeout:
        report = {"result": "timeout"}
    except Hangup:
        report = {"result": "hangup"}
    finally:
        line.close()
    print(json.dumps(report), flush=True)
    return 0 if report["result"] == args.expect else 1


if __name__ == "__main__":
    sys.exit(main())
