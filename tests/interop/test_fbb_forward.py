#!/usr/bin/env python3
"""F7 into a real FBB board: KAVOT, logged in as N0CALL through its
built-in TNC, forwards a file of three messages; the board then lists and
reads them back with their titles and bodies."""
import re
import sys

from fbb_interop import PROMPT, Station, bbs, main

# Personal mail with and without a route, and a bulletin; a blank body
# line; end lines in upper and lower case.
FORWARD_FILE = (
    b"SP N0CALL\r\n"
    b"Net tonight\r\n"
    b"The net starts at 20:00 on 145.500.\r\n"
    b"\r\n"
    b"73 de N0CALL\r\n"
    b"/EX\r\n"
    b"SB TEST @ ALL\r\n"
    b"Swap meet on Sunday\r\n"
    b"Tables from 8 o'clock, the usual place.\r\n"
    b"/ex\r\n"
    b"SP N0XYZ @ N0CALL\r\n"
    b"Relayed mail\r\n"
    b"For N0XYZ, by way of N0CALL.\r\n"
    b"/EX\r\n"
)

MESSAGES = [
    ("N0CALL", "Net tonight", ["The net starts at 20:00 on 145.500.", "", "73 de N0CALL"]),
    ("TEST", "Swap meet on Sunday", ["Tables from 8 o'clock, the usual place."]),
    ("N0XYZ", "Relayed mail", ["For N0XYZ, by way of N0CALL."]),
]


def message_numbers(listing):
    """Title -> number, from the board's L/LL listing."""
    numbers = {}
    for line in listing.decode("latin-1").split("\r\n"):
        m = re.match(r"(\d+)\s+\S+\s+\d+ ([A-Z0-9]+).* \d{4}/\d{4} (.*)$", line)
        if m:
            numbers[m.group(3)] = (int(m.group(1)), m.group(2))
    return numbers


def test_f7_forwards_three_messages_that_fbb_reads_back(kavot, fbb):
    with Station(kavot, fbb) as st:
        with open(st.s.path("OUTBOX.TXT"), "wb") as f:
            f.write(FORWARD_FILE)
        conn = st.connect()
        at = st.login("N0CALL")
        sent_before = len(conn.to_bbs)

        st.s.keys("F7")
        st.s.wait_screen("Enter name of file to forward: ")
        st.s.type("OUTBOX.TXT")
        st.s.keys("Enter")
        # F7 ends when the board's prompt follows the last message.
        end = at
        for _ in MESSAGES:
            end = st.tap.wait_from_bbs(b"Enter the text", after=end, timeout=30)
            end = st.tap.wait_from_bbs(PROMPT, after=end)
        st.tap.wait_quiet()
        # F7 returns as it shows that prompt (keys typed before are lost).
        st.s.wait_screen(lambda _: st.last_rows(1) == ["(1) N0BBS BBS (H for help) >"])

        # The board got the file's lines, each ended by CR, nothing else:
        # the TNC's echo stays between it and KAVOT.
        lines = FORWARD_FILE.replace(b"\r\n", b"\r")
        assert bytes(conn.to_bbs[sent_before:]) == lines, bytes(conn.to_bbs[sent_before:])
        replies = bytes(conn.from_bbs[at:]).decode("latin-1")
        assert replies.count("Enter the title for this message to ") == 3, replies
        assert replies.count("Enter the text for this message") == 3, replies

        # Back in converse mode with the terminal: a typed command goes out.
        st.s.type("B")
        st.s.keys("Enter")
        st.tap.wait(lambda c: c.done, "the board hanging up after B")
        st.s.wait_screen("*** DISCONNECTED")
        st.quit()

    with bbs.FbbUser(fbb.port) as user:
        # The sender sees its private mail too.
        user.login("N0CALL")
        listing = user.command("LL 10")
        numbers = message_numbers(listing)
        for to, title, body in MESSAGES:
            assert title in numbers, (title, listing)
            number, listed_to = numbers[title]
            assert listed_to == to, (title, listing)
            text = user.read(number).decode("latin-1")
            assert "Subject     : %s\r\n" % title in text, text
            assert "\r\n".join(body) in text, (body, text)
        user.bye()


if __name__ == "__main__":
    sys.exit(main([test_f7_forwards_three_messages_that_fbb_reads_back], sys.argv))
