#!/usr/bin/env python3
"""The capture file (F4/F6) of a session with a real FBB board holds what
was received, byte for byte: compared with what the board sent, as the
tap between KAVOT's TNC and the board recorded it."""
import sys
import time

from fbb_interop import PROMPT, Station, bbs, main
from test_fbb_yapp import binary_session, download


def start_capture(st, name):
    st.tap.wait_quiet()
    st.s.keys("F4")
    st.s.wait_screen("Enter file name to capture to: ")
    st.s.type(name)
    st.s.keys("Enter")
    st.s.wait_screen("Capture file %s opened" % name)
    return len(st.tap.last().from_bbs)


def stop_capture(st, name):
    end = st.tap.wait_quiet()
    time.sleep(0.3)  # for the main loop to take the last of it
    st.s.keys("F6")
    st.s.wait_screen("Capture file %s closed" % name)
    with open(st.s.path(name), "rb") as f:
        return f.read(), end


def test_capture_in_converse_mode_is_echo_and_the_boards_text(kavot, fbb):
    with bbs.FbbUser(fbb.port) as user:
        user.login("N0USR")
        number = user.send_message("N0CALL", "Caf\xe9 au lait",
                                   ["8-bit text: caf\xe9, 20\xb0C, \xa3 5", "\tand a tab"])
        user.bye()
    with Station(kavot, fbb) as st:
        st.connect()
        at = st.login("N0CALL")
        start = start_capture(st, "read.cap")
        st.command("R %d" % number, at)
        captured, end = stop_capture(st, "read.cap")
        text = bytes(st.tap.last().from_bbs[start:end])
        assert b"caf\xe9, 20\xb0C, \xa3 5\r\n\tand a tab" in text, text
        # The TNC's echo of the typed line (its CR as CR LF), then every
        # byte the board sent.
        assert captured == b"R %d\r\n" % number + text, (captured, text)
        st.quit()


def test_capture_in_transparent_mode_skips_only_the_yapp_packets(kavot, fbb):
    with open(fbb.yapp_path("small.bin"), "wb") as f:
        f.write(b"\x00\x01\r\n\x1a\xff" * 10)
    with Station(kavot, fbb) as st:
        at = binary_session(st)
        start = start_capture(st, "session.cap")
        at = st.command("LL 5", at)
        at = download(st, at, "small.bin", "small.bin")
        captured, end = stop_capture(st, "session.cap")
        stream = bytes(st.tap.last().from_bbs)
        # The transfer took its packets from the repeated send-init to the
        # end-of-transfer itself; the main loop, and so the capture, saw
        # all the rest, the first send-init included.
        first = stream.index(b"\x05\x01", start)
        repeat = stream.index(b"\x05\x01", first + 2)
        after = stream.index(b"\x04\x01", repeat) + 2
        expected = stream[start:repeat] + stream[after:end]
        assert captured == expected, (captured, expected)
        assert PROMPT in captured
        st.quit()


if __name__ == "__main__":
    sys.exit(main([test_capture_in_converse_mode_is_echo_and_the_boards_text,
                   test_capture_in_transparent_mode_skips_only_the_yapp_packets], sys.argv))
