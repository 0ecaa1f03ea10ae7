#!/usr/bin/env python3
"""YAPP with a real FBB board through the built-in TNC's transparent mode:
FBB's YD (F2 receives) and YU (F3 sends), byte for byte, with files that
hold 00h, 0Dh, 1Ah and FFh, and one of 100 kB."""
import os
import random
import sys
import time

from fbb_interop import PROMPT, Station, main

CONTROLS = (b"\x00\r\n\x1a\xff" + bytes(range(256)) + b"\r\r\n\n\xff\xff\x1a\x00"
            + b"\x05\x01\x06\x02\x18\x06Abort\r" + b"line\r\n" * 40)
BIG = random.Random(1200).randbytes(100 * 1024)


def wait_shown(st, text):
    """Waits for text on the screen, across row ends, then a little for
    the main loop to take the rest of what came."""
    st.s.wait_screen(lambda screen: text in "".join(st.s.rows()))
    time.sleep(0.3)


def binary_session(st):
    """Connected and logged in with ".N0CALL" (the board's binary mode,
    no telnet translation), the TNC in transparent mode. Returns the
    offset in the board's stream past its prompt."""
    st.connect()
    at = st.login(".N0CALL")
    st.to_command_mode()
    st.transparent()
    return at


def after_transfer(st, at):
    """The board ignores the first line typed after a transfer: an empty
    one. Returns the offset past the prompt that follows."""
    st.s.keys("Enter")
    end = st.tap.wait_from_bbs(PROMPT, after=at, timeout=20)
    st.tap.wait_quiet()
    return end


def download(st, at, name, local):
    """YD name, then F2 once the board's first send-init has been shown:
    KAVOT answers the one the board repeats. Returns the offset past the
    transfer."""
    st.s.type("YD " + name)
    st.s.keys("Enter")
    ready = st.tap.wait_from_bbs(b"Ready to send %s with YAPP protocol.\r\x05\x01" % name.encode(),
                                 after=at)
    # Shown as ^E^A over the line's start, after its CR.
    wait_shown(st, "^E^Ay to send %s" % name)
    acks = st.tap.last().to_bbs.count(b"\x06\x04")
    st.s.keys("F2")
    st.s.wait_screen("What do you want to call the file? ")
    st.s.type(local)
    st.s.keys("Enter")
    # The board repeats its send-init 20 s after the first.
    st.tap.wait(lambda c: c.to_bbs.count(b"\x06\x04") > acks, "KAVOT's ack-end-of-transfer",
                timeout=90)
    st.s.wait_screen("File Transfer Complete")
    return after_transfer(st, ready)


def upload(st, at, local, name):
    """YU name with a label, then F3 with the local file."""
    st.s.type("YU " + name)
    st.s.keys("Enter")
    at = st.tap.wait_from_bbs(b"Describe the file, max 40 characters :", after=at)
    st.s.type("Sent by KAVOT")
    st.s.keys("Enter")
    at = st.tap.wait_from_bbs(b"Ready to receive %s with YAPP protocol.\r" % name.encode(), after=at)
    # The sender's first wait must not find the line's own text in the
    # receive ring: F3 only once it has been shown.
    wait_shown(st, "Ready to receive %s with YAPP protocol." % name)
    st.s.keys("F3")
    st.s.wait_screen("What file do you want to send? ")
    st.s.type(local)
    st.s.keys("Enter")
    at = st.tap.wait_from_bbs(b"\x06\x04", after=at, timeout=90)
    st.s.wait_screen("File transfer complete!")
    # The board reports the stored file only when the next line comes.
    st.s.keys("Enter")
    size = os.path.getsize(st.s.path(local))
    end = st.tap.wait_from_bbs(b"File %s is saved (%d bytes" % (name.encode(), size),
                               after=at, timeout=20)
    end = st.tap.wait_from_bbs(PROMPT, after=end)
    st.tap.wait_quiet()
    return end


def log_off(st):
    st.s.type("B")
    st.s.keys("Enter")
    st.tap.wait(lambda c: c.done, "the board hanging up after B")
    st.s.wait_screen("*** DISCONNECTED")
    st.quit()


def test_yd_downloads_byte_for_byte(kavot, fbb):
    for name, data in (("controls.bin", CONTROLS), ("big.bin", BIG)):
        with open(fbb.yapp_path(name), "wb") as f:
            f.write(data)
    with Station(kavot, fbb) as st:
        at = binary_session(st)
        for name in ("controls.bin", "big.bin"):
            at = download(st, at, name, "got-" + name)
            with open(st.s.path("got-" + name), "rb") as f:
                got = f.read()
            with open(fbb.yapp_path(name), "rb") as f:
                assert got == f.read(), (name, len(got))
        # KAVOT answered the board's header (which carries a date) with
        # 06 02, plain YAPP: the blocks came without checksums.
        sent = bytes(st.tap.last().to_bbs)
        assert sent.count(b"\x06\x01\x06\x02") == 2 and b"\x06\x06" not in sent, sent[-100:]
        log_off(st)


def test_yu_uploads_byte_for_byte(kavot, fbb):
    with Station(kavot, fbb) as st:
        for name, data in (("controls.bin", CONTROLS), ("big.bin", BIG)):
            with open(st.s.path(name), "wb") as f:
                f.write(data)
        at = binary_session(st)
        for name in ("controls.bin", "big.bin"):
            at = upload(st, at, name, "up-" + name)
            with open(fbb.yapp_path("up-" + name), "rb") as f:
                stored = f.read()
            assert stored == open(st.s.path(name), "rb").read(), (name, len(stored))
        # Out of transparent mode the TNC-2 way, and the TNC hangs up.
        st.leave_transparent()
        st.s.type("D")
        st.s.keys("Enter")
        st.tap.wait(lambda c: c.done, "the connection ending after D")
        st.s.wait_screen("*** DISCONNECTED")
        st.quit()


if __name__ == "__main__":
    sys.exit(main([test_yd_downloads_byte_for_byte, test_yu_uploads_byte_for_byte], sys.argv))
