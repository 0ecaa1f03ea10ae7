#!/usr/bin/env python3
"""Talks to the local FBB board over telnet, as a user at the keyboard would.

    scripts/bbs/bbs.py PORT queue            mail and a bulletin for N0CALL
    scripts/bbs/bbs.py PORT send TO TITLE [BODY LINE ...] [--bulletin] [--at AT]
    scripts/bbs/bbs.py PORT list [--as CALL]
    scripts/bbs/bbs.py PORT read N [--as CALL]

"queue" logs in as N0USR and leaves one personal message for N0CALL and
one bulletin to TEST @ ALL: the board then has them waiting for N0CALL's
poll (KAVOT's F10). "list" and "read" show what the board holds (L, R n),
by default as N0CALL. Every wait is bounded; the board must be on
127.0.0.1 (scripts/bbs/start.sh).

Importable: FbbUser is the same client for tests.
"""
import argparse
import re
import socket
import sys
import time

HOST = "127.0.0.1"
PROMPT = b"(H for help) >"
TITLE_PROMPT = b"Enter the title"
TEXT_PROMPT = b"Enter the text"

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240


class BbsError(Exception):
    pass


class FbbUser:
    """One telnet session with the board in its normal (text) mode: it
    ends its lines with CR LF and echoes nothing."""

    def __init__(self, port, timeout=15.0):
        self.timeout = timeout
        self.sock = socket.create_connection((HOST, port), timeout=timeout)
        self.text = bytearray()  # everything received, telnet commands removed
        self.seen = 0            # how much of it until() has passed
        self._iac = b""

    # ---- bytes ----
    def _decode(self, data):
        # The board only ever sends WONT ECHO at the start and doubles 0xFF;
        # options are not answered, which it does not need.
        for b in data:
            if self._iac:
                self._iac += bytes([b])
                first = self._iac[1] if len(self._iac) > 1 else None
                if first == IAC:
                    self.text.append(IAC)
                    self._iac = b""
                elif first in (DO, DONT, WILL, WONT) and len(self._iac) == 3:
                    self._iac = b""
                elif first == SB and self._iac.endswith(bytes([IAC, SE])):
                    self._iac = b""
                elif first is not None and first not in (DO, DONT, WILL, WONT, SB):
                    self._iac = b""
            elif b == IAC:
                self._iac = bytes([b])
            else:
                self.text.append(b)

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        self.sock.sendall(data)

    def line(self, text):
        self.send(text + "\r")

    def until(self, marker, timeout=None):
        """Waits for marker after what earlier waits passed; returns the
        text up to and including it."""
        if isinstance(marker, str):
            marker = marker.encode("latin-1")
        deadline = time.time() + (timeout or self.timeout)
        while True:
            at = self.text.find(marker, self.seen)
            if at >= 0:
                end = at + len(marker)
                got = bytes(self.text[self.seen:end])
                self.seen = end
                return got
            left = deadline - time.time()
            if left <= 0:
                raise BbsError("the board never sent %r; last: %r"
                               % (marker, bytes(self.text[self.seen:])[-300:]))
            self.sock.settimeout(min(left, 0.5))
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                continue
            if not chunk:
                raise BbsError("the board hung up before %r; last: %r"
                               % (marker, bytes(self.text[self.seen:])[-300:]))
            self._decode(chunk)

    def prompt(self):
        """The text up to the board's prompt and the prompt's line end."""
        return self.until(PROMPT) + self.until(b"\n")

    # ---- the board's commands ----
    def login(self, call):
        self.until(b"Callsign : ")
        self.line(call)
        return self.prompt()

    def command(self, text):
        """Runs one command; returns its output, prompt included."""
        self.line(text)
        return self.prompt()

    def send_message(self, to, title, body, bulletin=False, at=None):
        """Enters one message; returns its number."""
        cmd = ("SB " if bulletin else "SP ") + to + (" @ " + at if at else "")
        self.line(cmd)
        self.until(TITLE_PROMPT)
        self.until(b"\n")
        self.line(title)
        self.until(TEXT_PROMPT)
        self.until(b"\n")
        for body_line in body:
            self.line(body_line)
        self.line("/EX")
        reply = self.prompt()
        m = re.search(rb"Message # (\d+) is sent", reply)
        if not m:
            raise BbsError("the board did not take the message: %r" % reply)
        return int(m.group(1))

    def list(self):
        return self.command("L")

    def read(self, number):
        return self.command("R %d" % number)

    def bye(self):
        """Logs off (B) and waits for the board to hang up."""
        self.line("B")
        deadline = time.time() + self.timeout
        while time.time() < deadline:
            self.sock.settimeout(max(0.1, deadline - time.time()))
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                break
            if not chunk:
                break
            self._decode(chunk)
        self.close()

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# The messages "queue" leaves for N0CALL.
QUEUED = [
    dict(to="N0CALL", title="Waiting for N0CALL",
         body=["Hello N0CALL,", "this one waits for your poll."]),
    dict(to="TEST", at="ALL", bulletin=True, title="A bulletin for all",
         body=["Bulletin text."]),
]


def queue_for_n0call(port, messages=QUEUED, sender="N0USR"):
    """Logs in as sender and enters the messages; returns their numbers."""
    with FbbUser(port) as user:
        user.login(sender)
        numbers = [user.send_message(**m) for m in messages]
        user.bye()
    return numbers


def main(argv):
    p = argparse.ArgumentParser(description="Use the local FBB board over telnet.")
    p.add_argument("port", type=int)
    sub = p.add_subparsers(dest="what", required=True)
    sub.add_parser("queue", help="mail and a bulletin waiting for N0CALL")
    s = sub.add_parser("send", help="enter one message")
    s.add_argument("to")
    s.add_argument("title")
    s.add_argument("body", nargs="*")
    s.add_argument("--bulletin", action="store_true")
    s.add_argument("--at")
    s.add_argument("--as", dest="call", default="N0USR")
    for name in ("list", "read"):
        r = sub.add_parser(name)
        if name == "read":
            r.add_argument("number", type=int)
        r.add_argument("--as", dest="call", default="N0CALL")
    a = p.parse_args(argv[1:])
    try:
        if a.what == "queue":
            for n in queue_for_n0call(a.port):
                print("message %d waits for N0CALL" % n)
            return 0
        with FbbUser(a.port) as user:
            user.login(a.call)
            if a.what == "send":
                n = user.send_message(a.to, a.title, a.body, a.bulletin, a.at)
                print("message %d sent" % n)
            else:
                out = user.list() if a.what == "list" else user.read(a.number)
                sys.stdout.write(out.decode("latin-1").replace("\r\n", "\n"))
            user.bye()
        return 0
    except (OSError, BbsError) as e:
        print("bbs.py: %s" % e, file=sys.stderr)
        print("Is the board running? scripts/bbs/start.sh DIR", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
