#!/usr/bin/env python3
"""KAVOT on the air into a real FBB board: the built-in TNC runs AX.25
over Dire Wolf's KISS port ("term"); on "far" the gateway
(scripts/radio/fbb_gateway.py) takes the connection to N0BBS and logs the
caller into the board as ".N0CALL". A tap between gateway and board
records what the board got. F7 forwards two messages, F10 polls one, F2
and F3 move a 4 KiB binary file each way, byte for byte.

Runs inside tests/radio/run_with_radio.py --no-far BAUD (its namespace).
"""
import os
import random
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(TOP, "tests", "interop"))

from fbb_interop import PROMPT, Session, Station, Tap, bbs, main  # noqa: E402
from test_fbb_yapp import download, upload  # noqa: E402
from test_fbb_poll import SEPARATOR, split_polls  # noqa: E402

GATEWAY = os.path.join(TOP, "scripts", "radio", "fbb_gateway.py")
BINARY = random.Random(4096).randbytes(4096 - 6) + b"\xc0\xdb\xdc\xdd\xff\x00"
CONNECT_S = 60
AIR_S = 180  # a wait for what crosses the air


class RadioStation(Station):
    """The user at KAVOT, its TNC on the air, the board behind the gateway."""

    def __init__(self, kavot, fbb):  # not Station's: that one opens a telnet line
        self.fbb = fbb
        self.tap = Tap(fbb.port)
        log = os.path.join(os.environ.get("KAVOT_RADIO_DIR", "/tmp"), "gateway.log")
        self.gateway = subprocess.Popen([sys.executable, "-B", GATEWAY, "8010", "N0BBS",
                                         str(self.tap.port), log], stdin=subprocess.DEVNULL)
        time.sleep(1)
        self.s = Session(kavot, line="kiss:127.0.0.1:8001")
        baud = os.environ.get("KAVOT_RADIO_BAUD", "1200")
        self.s.wait_screen("cmd:")
        for command in ("MYCALL N0CALL", "HBAUD " + baud, "PACLEN 128"):
            self.s.type(command)
            self.s.keys("Enter")
            time.sleep(0.2)

    def connect(self):
        """C N0BBS; waits for the board's prompt after the gateway's login.
        Returns the new connection and the offset past the prompt."""
        count = len(self.tap.connections)
        self.s.type("C N0BBS")
        self.s.keys("Enter")
        self.s.wait_screen("*** CONNECTED to N0BBS", timeout=CONNECT_S)
        conn = self.tap.wait_connections(count + 1, timeout=CONNECT_S)
        end = self.tap.wait_from_bbs(PROMPT, timeout=AIR_S)
        end = self.tap.wait_from_bbs(b"\r", after=end, timeout=AIR_S)
        self.s.wait_screen(lambda _: "(H for help) >" in self.s.screen(), timeout=AIR_S)
        return conn, end

    def bye(self):
        self.s.type("B")
        self.s.keys("Enter")
        self.tap.wait(lambda c: c.done, "the board hanging up after B", timeout=AIR_S)
        self.s.wait_screen("*** DISCONNECTED", timeout=AIR_S)

    def close(self):
        self.s.close()
        self.gateway.terminate()
        self.gateway.wait(5)
        self.tap.stop()


FORWARD_FILE = (b"SP N0CALL\r\nRadio net\r\nOn the air at 20:00.\r\n/EX\r\n"
                b"SB TEST @ ALL\r\nOver the radio\r\nA bulletin by AX.25.\r\n/EX\r\n")


def test_f7_forwards_two_messages(kavot, fbb):
    with RadioStation(kavot, fbb) as st:
        with open(st.s.path("OUTBOX.TXT"), "wb") as f:
            f.write(FORWARD_FILE)
        conn, at = st.connect()
        sent_before = len(conn.to_bbs)
        st.s.keys("F7")
        st.s.wait_screen("Enter name of file to forward: ")
        st.s.type("OUTBOX.TXT")
        st.s.keys("Enter")
        end = at
        for _ in range(2):
            end = st.tap.wait_from_bbs(b"Enter the text", after=end, timeout=AIR_S)
            end = st.tap.wait_from_bbs(PROMPT, after=end, timeout=AIR_S)
        assert bytes(conn.to_bbs[sent_before:]) == FORWARD_FILE.replace(b"\r\n", b"\r"), \
            bytes(conn.to_bbs[sent_before:])
        st.tap.wait_quiet(quiet=2, timeout=AIR_S)
        st.bye()
        st.quit()
    with bbs.FbbUser(fbb.port) as user:
        user.login("N0CALL")
        listing = user.command("LL 5").decode("latin-1")
        assert "Radio net" in listing and "Over the radio" in listing, listing
        user.bye()


def test_f10_polls_one_message(kavot, fbb):
    bbs.queue_for_n0call(fbb.port, [dict(to="N0CALL", title="Poll over the air",
                                         body=["Came by radio."])])
    with RadioStation(kavot, fbb) as st:
        st.connect()
        st.s.keys("F10")
        st.s.wait_screen("Enter file name to capture forwarding into [POLL.DAT]: ")
        st.s.keys("Enter")
        st.tap.wait(lambda c: c.done, "the board hanging up", timeout=AIR_S)
        st.s.wait_screen(lambda _: "Poll terminated" in st.s.screen(), timeout=AIR_S)
        with open(st.s.path("POLL.DAT"), "rb") as f:
            (piece,) = split_polls(f.read())
        assert piece.count(SEPARATOR) == 1, piece
        assert b"\r\nPoll over the air\r\n" in piece and b"\r\nCame by radio.\r\n" in piece, piece
        st.quit()


def test_yapp_moves_4k_both_ways(kavot, fbb):
    with open(fbb.yapp_path("radio.bin"), "wb") as f:
        f.write(BINARY)
    with RadioStation(kavot, fbb) as st:
        with open(st.s.path("up.bin"), "wb") as f:
            f.write(BINARY[::-1])
        _, at = st.connect()
        st.to_command_mode()
        st.transparent()
        at = download(st, at, "radio.bin", "got.bin")
        with open(st.s.path("got.bin"), "rb") as f:
            assert f.read() == BINARY, "F2 changed the file"
        upload(st, at, "up.bin", "up-radio.bin")
        with open(fbb.yapp_path("up-radio.bin"), "rb") as f:
            assert f.read() == BINARY[::-1], "F3 changed the file"
        st.quit()


if __name__ == "__main__":
    sys.exit(main([test_f7_forwards_two_messages, test_f10_polls_one_message,
                   test_yapp_moves_4k_both_ways], sys.argv))
