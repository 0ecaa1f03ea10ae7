#!/usr/bin/env python3
"""Message forwarding on a pty line: F7 feeds a file of messages into a
BBS's message entry, F10 stores the messages a BBS forwards. The far end
echoes every byte as a TNC does and answers each line as the BBS would."""
import os
import socket
import sys
import threading
import time

from kavot_e2e import Session, run

SEPARATOR = (b"-" * 63 + b"\r\n" + b"           * * *      END OF MESSAGE       * * *\r\n"
             + b"-" * 63 + b"\r\n\r\n\r\n")


class EchoingPeer:
    """A TNC that echoes what the program sends (CR as CR LF, as a TNC
    with its automatic line feed on), and a BBS behind it that answers each
    line (the line without its CR) with answer(line)."""

    def __init__(self, session, answer):
        self.s = session
        self.answer = answer
        self.seen = len(session.rx)
        self.partial = b""
        self.lines = []

    def serve(self, done, timeout=20.0):
        deadline = time.time() + timeout
        while not done():
            if time.time() > deadline:
                raise AssertionError("dialogue stalled after %r; screen:\n%s"
                                     % (self.lines[-5:], self.s.screen()))
            self.s.pump(0.05)
            new = bytes(self.s.rx[self.seen:])
            self.seen = len(self.s.rx)
            out = b""
            for b in new:
                out += b"\r\n" if b == 13 else bytes([b])
                if b == 13:
                    line = self.partial.decode("latin-1")
                    self.partial = b""
                    self.lines.append(line)
                    out += self.answer(line).encode("latin-1")
                else:
                    self.partial += bytes([b])
            if out:
                self.s.send(out)


def message_entry_bbs():
    state = {"step": "command"}

    def answer(line):
        if state["step"] == "command" and line[:1] in ("S", "s"):
            state["step"] = "title"
            return "Enter title of message:\r\n"
        if state["step"] == "title":
            state["step"] = "text"
            return "Enter message.  End with /EX\r\n"
        if state["step"] == "text" and (line == "ex" or line[:3].upper() == "/EX"):
            state["step"] = "command"
            return "Msg queued\r\nde N0BBS>\r\n"
        return ""
    return answer


def forwarding_bbs(offers):
    pending = list(offers)
    current = {}

    def answer(line):
        if line == "F>":
            if not pending:
                return "*** DISCONNECTED\r\n"
            current["msg"] = pending.pop(0)
            return current["msg"][0] + "\r\n"
        if line == "OK" and current.get("msg"):
            _, text, end = current.pop("msg")
            return "".join(t + "\r\n" for t in text) + end + "\r\n"
        return ""
    return answer


def test_f7_forwards_a_file_of_three_messages(kavot):
    with Session(kavot) as s:
        s.write_file("MSGS.TXT",
                     b"SP N0CALL @ N0BBS\r\nNet tonight\r\nNet at 20:00 on 145.500\r\n/EX\r\n"
                     b"SB ALL @ WW\r\nSwap meet\r\nSunday, the usual place\r\n\r\n73\r\n/ex\r\n"
                     b"SP N1ABC\r\nTest\r\nlast message, no end line\r\n")
        s.open_line()
        s.wait_screen("For help, press F1")
        peer = EchoingPeer(s, message_entry_bbs())
        s.keys("F7")
        s.wait_screen("Enter name of file to forward: ")
        s.type("MSGS.TXT")
        s.keys("Enter")
        expected = ["SP N0CALL @ N0BBS", "Net tonight", "Net at 20:00 on 145.500", "/EX",
                    "SB ALL @ WW", "Swap meet", "Sunday, the usual place", "", "73", "/ex",
                    "SP N1ABC", "Test", "last message, no end line", "ex"]
        peer.serve(lambda: len(peer.lines) >= len(expected))
        assert peer.lines == expected, peer.lines
        screen = s.wait_screen(lambda text: text.count("de N0BBS>") >= 1 and "no end line" in text)
        assert "Enter title of message:" in screen, screen
        # Back in the terminal: a typed key goes to the line again.
        s.pump(0.5)
        s.type("Z")
        s.wait_line(b"Z")
        s.quit()


def test_f10_stores_three_offered_messages(kavot):
    offers = [("SP N0CALL @ N0BBS < N1ABC $101_N0BBS", ["Net tonight", "Net at 20:00"], "/EX"),
              ("SB ALL @ WW < N2DEF $102_N0BBS", ["Swap meet", "", "Sunday"], "\x1a"),
              ("SP N0CALL < N3GHI $103_N0BBS", ["Thanks", "*** DISCONNECTED is text here"], "/ex")]
    with Session(kavot) as s:
        s.open_line()
        s.wait_screen("For help, press F1")
        peer = EchoingPeer(s, forwarding_bbs(offers))
        s.keys("F10")
        s.wait_screen("Enter file name to capture forwarding into [POLL.DAT]: ")
        s.keys("Enter")
        peer.serve(lambda: "Poll terminated" in s.screen())
        assert peer.lines == ["[KAVOT-1.05-H$]", "F>", "OK", "F>", "OK", "F>", "OK", "F>"], peer.lines
        data = s.read_file("POLL.DAT")
        assert data.startswith(b"Following msgs received "), data[:60]
        assert data.count(SEPARATOR) == 3, data
        assert b"\r\nNet at 20:00\r\n" in data and b"\r\n*** DISCONNECTED is text here\r\n" in data, data
        assert b"\n" not in data.replace(b"\r\n", b""), "every line end is CR LF on disk"
        screen = s.screen()
        for shown in ("SB ALL @ WW < N2DEF $102_N0BBS", "*** DISCONNECTED is text here",
                      "Poll terminated"):
            assert shown in screen, screen
        s.quit()


class HangingUpBoard:
    """A board on a loopback port for the built-in TNC's telnet link: it
    takes a send command and a title, then hangs up on the first body
    line, and records every line it got."""

    def __init__(self):
        self.lines = []
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(20)
        self.port = self.listener.getsockname()[1]
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        try:
            conn, _ = self.listener.accept()
        except OSError:
            return
        with conn:
            conn.settimeout(20)
            conn.sendall(b"de N0BBS>\r")
            answers = [b"Enter title of message:\r", b"Enter message.  End with /EX\r"]
            partial = b""
            while True:
                try:
                    data = conn.recv(4096)
                except OSError:
                    return
                if not data:
                    return
                partial += data
                while b"\r" in partial:
                    line, partial = partial.split(b"\r", 1)
                    self.lines.append(line.decode("latin-1"))
                    if not answers:
                        return  # the hang-up, before any answer
                    conn.sendall(answers.pop(0))

    def close(self):
        self.listener.close()
        self.thread.join(5)


def test_f7_stops_when_the_board_hangs_up(kavot):
    board = HangingUpBoard()
    try:
        with Session(kavot, line="tnc:127.0.0.1:%d" % board.port) as s:
            s.write_file("OUT.TXT", b"SP N0CALL\r\nHello\r\nfirst line\r\nMYCALL N0EVIL\r\n"
                                    b"C N0EVIL\r\n/EX\r\nSP N1ABC\r\nMore\r\n/EX\r\n")
            s.wait_screen("cmd:")
            s.type("C N0BBS")
            s.keys("Enter")
            s.wait_screen("de N0BBS>")
            s.keys("F7")
            s.wait_screen("Enter name of file to forward: ")
            s.type("OUT.TXT")
            s.keys("Enter")
            screen = s.wait_screen("Forwarding stopped: the link has ended")
            assert "*** DISCONNECTED" in screen, screen
            assert board.lines == ["SP N0CALL", "Hello", "first line"], board.lines
            # Back in the terminal, with the rest of the file unsent: the
            # station's call is still the one it had. The TNC drops what
            # comes until a Ctrl-C with a second's quiet on either side.
            time.sleep(1.2)
            s.keys("C-c")
            time.sleep(1.2)
            s.wait_screen(lambda screen: screen.rstrip().endswith("cmd:"))
            s.type("MYCALL")
            s.keys("Enter")
            s.wait_screen("MYCALL NOCALL")
            s.quit()
    finally:
        board.close()


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(__file__))
    sys.exit(run([test_f7_forwards_a_file_of_three_messages,
                  test_f10_stores_three_offered_messages,
                  test_f7_stops_when_the_board_hangs_up], sys.argv))
