#!/usr/bin/env python3
"""F10 against a real FBB board: the board forwards the messages waiting
for N0CALL; KAVOT stores each in the poll file with the separator,
answers OK, sends "F>" after each and ends on the "*** DISCONNECTED" that
its TNC reports when the board hangs up. A second poll gets nothing."""
import sys

from fbb_interop import Station, bbs, main

SEPARATOR = (b"-" * 63 + b"\r\n" + b"           * * *      END OF MESSAGE       * * *\r\n"
             + b"-" * 63 + b"\r\n\r\n\r\n")

WAITING = [
    dict(to="N0CALL", title="Personal for N0CALL", body=["Hello N0CALL,", "", "first line after a blank."]),
    dict(to="TEST", at="ALL", bulletin=True, title="Bulletin to all", body=["Bulletin text."]),
    dict(to="N0XYZ", at="N0CALL", title="Relay this to N0XYZ", body=["Via N0CALL."]),
]


def poll(st, name=""):
    """Connects, logs in as N0CALL, runs F10 into `name` (POLL.DAT when
    empty) and waits for its end. Returns the connection."""
    conn = st.connect()
    st.login("N0CALL")
    st.s.keys("F10")
    st.s.wait_screen("Enter file name to capture forwarding into [POLL.DAT]: ")
    if name:
        st.s.type(name)
    st.s.keys("Enter")
    st.tap.wait(lambda c: c.done, "the board hanging up", timeout=60)
    # The poll has closed its file once the TNC's notice follows its
    # closing words (an earlier poll's may still be on the screen).
    st.s.wait_screen(lambda _: [r[:15] for r in st.last_rows(2)] ==
                     ["Poll terminated", "*** not connect"], timeout=20)
    st.after_hang_up()
    return conn


def split_polls(data):
    """The poll file's content, one piece per poll, each without its header."""
    pieces = data.split(b"Following msgs received ")
    assert pieces[0] == b"", data[:100]
    return [p.split(b"\r\n\r\n", 1)[1] for p in pieces[1:]]


def test_f10_stores_what_fbb_forwards_and_fbb_offers_it_once(kavot, fbb):
    numbers = bbs.queue_for_n0call(fbb.port, WAITING)
    with Station(kavot, fbb) as st:
        first = poll(st)
        # KAVOT's side of the dialogue, exactly: identifier, "F>", then
        # "OK" and "F>" for each offer.
        sent = bytes(first.to_bbs)
        dialogue = sent[sent.index(b"[KAVOT"):]
        assert dialogue == b"[KAVOT-1.05-H$]\rF>\r" + b"OK\rF>\r" * 3, dialogue
        assert first.bbs_closed, "the board ends the forwarding by hanging up"
        # "Poll terminated" is written over the TNC's "*** DISCONNECTED"
        # (the poll took that line up to its CR); the TNC's notice follows.
        rows = st.last_rows(3)
        assert rows[0].startswith("Poll terminated"), rows
        assert rows[1].startswith("*** not connected"), rows

        with open(st.s.path("POLL.DAT"), "rb") as f:
            data = f.read()
        (piece,) = split_polls(data)
        assert piece.count(SEPARATOR) == 3, piece
        messages = piece.split(SEPARATOR)
        # After each "F>" and "OK" comes the echo of its CR, which the TNC
        # gives as CR LF: the poll stores it as an empty line.
        assert messages[-1] == b"\r\n", messages[-1]
        # The board offers them in an order of its own.
        for number, m in zip(numbers, WAITING):
            (text,) = [t for t in messages if b"\r\n%s\r\n" % m["title"].encode() in t]
            # The offer, as the board wrote it, is stored before the message.
            offer = b"\r\nS%s %s" % (b"B" if m.get("bulletin") else b"P", m["to"].encode())
            body = text[text.index(offer):]
            body = body[body.index(b"\r\n%s\r\n" % m["title"].encode()):]
            assert b"#:%d " % number in body, body
            assert b"\r\n" + b"\r\n".join(l.encode() for l in m["body"]) + b"\r\n" in body, body
            assert b"\x1a" not in body, "the end line is not stored"
        assert b"*** DISCONNECTED" not in data, "the line that ends the poll is not stored"
        assert b"\n" not in data.replace(b"\r\n", b""), "every line ends in CR LF on disk"

        # The board took them as delivered: a second poll gets nothing.
        second = poll(st)
        sent = bytes(second.to_bbs)
        assert sent[sent.index(b"[KAVOT"):] == b"[KAVOT-1.05-H$]\rF>\r", sent
        with open(st.s.path("POLL.DAT"), "rb") as f:
            data2 = f.read()
        assert data2.startswith(data), "a poll appends"
        pieces = split_polls(data2)
        assert len(pieces) == 2 and SEPARATOR not in pieces[1] and b"\r\nS" not in pieces[1], pieces
        st.quit()


if __name__ == "__main__":
    sys.exit(main([test_f10_stores_what_fbb_forwards_and_fbb_offers_it_once], sys.argv))
