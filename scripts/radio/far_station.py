#!/usr/bin/env python3
"""Plays the called station for KAVOT's radio tests, on an AGW port:

    far_station.py PORT CALL LOG

Registers CALL and takes every connection. It greets with "FAR READY\\r",
then obeys lines (CR-ended) from the caller:
  BOTH n   sends n bytes of the test pattern while it takes n bytes, then
           says "OK n\\r" when what it took is the pattern, or
           "BAD at i\\r" at the first byte that differs
  SINK n   the same without sending: one way only
  BYE      disconnects
Each event goes to LOG, one line each. Runs until killed.
"""
import sys
import threading
import time

from agw import Agw


def pattern(n):
    """Every byte value, in an order that puts C0 DB FF 00 0D among text."""
    return bytes((i * 31 + (i >> 8)) & 0xFF for i in range(n))


class Far:
    def __init__(self, port, call, log):
        self.call = call
        self.log = open(log, "a", buffering=1)
        self.sessions = {}
        self.agw = Agw("127.0.0.1", port, self.on_frame)
        self.agw.register(call)

    def note(self, text):
        self.log.write("%.3f %s\n" % (time.time(), text))

    def on_frame(self, kind, cfrom, cto, data):
        if kind == b"":
            self.note("server gone")
            return
        if kind == b"C":
            self.note("connected %s %r" % (cfrom, data))
            self.sessions[cfrom] = {"buf": b"", "want": None, "got": b""}
            threading.Thread(target=self.say, args=(cfrom, b"FAR READY\r"), daemon=True).start()
        elif kind == b"d":
            self.note("disconnected %s %r" % (cfrom, data))
            self.sessions.pop(cfrom, None)
        elif kind == b"D":
            s = self.sessions.get(cfrom)
            if s is not None:
                self.take(cfrom, s, data)

    def say(self, peer, data):
        self.agw.send_data(self.call, peer, data)

    def take(self, peer, s, data):
        if s["want"] is not None:
            s["got"] += data
            if len(s["got"]) >= s["want"]:
                got, n = s["got"][:s["want"]], s["want"]
                s["want"] = None
                s["buf"] = s["got"][n:]
                expected = pattern(n)
                if got == expected:
                    verdict = b"OK %d\r" % n
                else:
                    i = next(i for i in range(n) if got[i] != expected[i])
                    verdict = b"BAD at %d\r" % i
                self.note("took %d bytes: %r" % (n, verdict))
                s["verdict"] = verdict
                self.finish(peer, s)
            return
        s["buf"] += data
        while b"\r" in s["buf"]:
            line, s["buf"] = s["buf"].split(b"\r", 1)
            line = line.strip()
            self.note("line %r" % line)
            if line.startswith(b"BOTH ") or line.startswith(b"SINK "):
                n = int(line.split()[1])
                both = line.startswith(b"BOTH ")
                s["want"], s["got"], s["sent"], s["verdict"] = n, s["buf"], not both, None
                s["buf"] = b""
                if both:
                    threading.Thread(target=self.send_pattern, args=(peer, s, n),
                                     daemon=True).start()
                if len(s["got"]) >= n:
                    self.take(peer, s, b"")
                return
            if line == b"BYE":
                threading.Thread(target=self.bye, args=(peer,), daemon=True).start()

    def bye(self, peer):
        self.agw.drain(self.call, peer)
        self.agw.send(b"d", self.call, peer)

    def send_pattern(self, peer, s, n):
        self.agw.send_data(self.call, peer, pattern(n))
        s["sent"] = True
        self.note("sent %d bytes" % n)
        self.finish(peer, s)

    def finish(self, peer, s):
        if s.get("sent") and s.get("verdict"):
            verdict, s["verdict"] = s["verdict"], None
            # Not on the reader thread, which must go on taking Y answers.
            threading.Thread(target=self.say, args=(peer, verdict), daemon=True).start()


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    Far(int(argv[1]), argv[2], argv[3])
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
