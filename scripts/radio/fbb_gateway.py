#!/usr/bin/env python3
"""Puts a telnet BBS (the local FBB, scripts/bbs/) on the air through an
AGW port: takes every AX.25 connection to CALL and relays it to the
board, logged in as ".CALLER" (FBB's binary mode: bare CR line ends,
8-bit clean, as on a radio port), so that the caller is in the board as
on a radio port of its own.

    fbb_gateway.py AGWPORT CALL BBSPORT [LOG]

AGWPORT is the AGW server's on 127.0.0.1 (Dire Wolf's "far": 8010),
BBSPORT the board's telnet port on 127.0.0.1. Runs until killed.
"""
import socket
import sys
import threading
import time

from agw import Agw

IAC = 255


def strip_telnet(data, state):
    """The bytes of `data` without telnet commands (the board's option
    offers before the login); `state` carries a command cut in two."""
    out = bytearray()
    for b in data:
        if state:
            state.append(b)
            if state[1:2] == bytes([IAC]):
                out.append(IAC)
                state.clear()
            elif len(state) == 3 and state[1] in (251, 252, 253, 254):
                state.clear()
            elif state[1] == 250 and state[-2:] == bytes([IAC, 240]):
                state.clear()
            elif state[1] not in (250, 251, 252, 253, 254):
                state.clear()
        elif b == IAC:
            state.append(b)
        else:
            out.append(b)
    return bytes(out)


class Session:
    def __init__(self, gw, caller):
        self.gw, self.caller = gw, caller
        self.sock = None
        self.open = True
        self.pending = b""   # from the radio before the board answered
        self.lock = threading.Lock()
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        gw = self.gw
        try:
            self.sock = socket.create_connection(("127.0.0.1", gw.bbs_port), timeout=15)
            seen, state = b"", bytearray()
            while b"Callsign" not in seen or not seen.rstrip().endswith(b":"):
                chunk = self.sock.recv(4096)
                if not chunk:
                    raise OSError("the board closed before its login")
                seen += strip_telnet(chunk, state)
            self.sock.sendall(b".%s\r" % self.caller.encode())
            self.sock.settimeout(None)
            gw.note("%s logged in" % self.caller)
            with self.lock:
                if self.pending:
                    self.sock.sendall(self.pending)
                    self.pending = b""
            while True:
                data = self.sock.recv(4096)
                if not data:
                    break
                gw.agw.send_data(gw.call, self.caller, data, paclen=gw.paclen)
        except OSError as e:
            gw.note("%s: %s" % (self.caller, e))
        gw.note("%s: the board hung up" % self.caller)
        if self.open:
            gw.agw.drain(gw.call, self.caller)
            gw.agw.send(b"d", gw.call, self.caller)

    def from_radio(self, data):
        with self.lock:
            if self.sock is None or self.pending:
                self.pending += data
                return
        try:
            self.sock.sendall(data)
        except OSError:
            pass

    def close(self):
        self.open = False
        if self.sock is not None:
            try:
                self.sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class Gateway:
    def __init__(self, agw_port, call, bbs_port, log=None, paclen=128):
        self.call, self.bbs_port, self.paclen = call, bbs_port, paclen
        self.log = open(log, "a", buffering=1) if log else None
        self.sessions = {}
        self.agw = Agw("127.0.0.1", agw_port, self.on_frame)
        self.agw.register(call)

    def note(self, text):
        if self.log:
            self.log.write("%.3f %s\n" % (time.time(), text))

    def on_frame(self, kind, cfrom, cto, data):
        if kind == b"C":
            self.note("connected %s" % cfrom)
            self.sessions[cfrom] = Session(self, cfrom)
        elif kind == b"d":
            self.note("disconnected %s" % cfrom)
            s = self.sessions.pop(cfrom, None)
            if s:
                s.close()
        elif kind == b"D":
            s = self.sessions.get(cfrom)
            if s:
                s.from_radio(data)


def main(argv):
    if len(argv) not in (4, 5):
        print(__doc__, file=sys.stderr)
        return 2
    Gateway(int(argv[1]), argv[2], int(argv[3]), argv[4] if len(argv) == 5 else None)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
