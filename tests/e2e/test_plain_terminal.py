#!/usr/bin/env python3
"""KAVOT as a plain terminal on a pty line: first start, text both ways,
escape sequences from the line shown as glyphs, Alt/X."""
import os
import sys
import time

from kavot_e2e import Session, run


def test_first_start_runs_setup_and_writes_kavot_def(kavot):
    with Session(kavot, kavot_def=None) as s:
        s.wait_screen("No configuration file found")
        for question, answer in [
                ("What is the Base Addr of your port? ", "3F8"),
                ("What is the interrupt number of your port? ", "4"),
                ("What is the speed of your port? ", "9600"),
                ("Do you want to wait when CTS", "n"),
                ("What is the NUMBER of the BACKGROUND color you want? ", "1"),
                ("What is the NUMBER of the TEXT color you want? ", "14")]:
            s.wait_screen(question)
            s.type(answer)
            s.keys("Enter")
        s.wait_screen("Setup values: Port 3F8 Int 4 Speed 9600 Text color 14 Background 1  CTS Disabled")
        data = s.read_file("KAVOT.DEF")
        assert data == bytes.fromhex("8025F80304000000" "0E000100"), data.hex()
        s.quit()


def test_text_both_ways_and_escape_as_glyphs(kavot):
    with Session(kavot) as s:
        s.open_line()
        s.wait_screen("For help, press F1")
        s.send("hello from the TNC\r\n")
        s.wait_screen("hello from the TNC")
        s.type("Cq")
        s.keys("Enter")
        s.wait_line(b"Cq\r")
        # A clear-screen sequence from the line must not clear the user's
        # terminal: it shows as glyphs, and earlier text stays.
        s.send("\x1b[2J\x1b[31mRED\r\nOK\r\n")
        screen = s.wait_screen("OK")
        assert "\u2190[2J\u2190[31mRED" in screen, screen
        assert "hello from the TNC" in screen, screen
        s.quit()
        assert s.terminal_restored()


def test_the_pty_name_stays_readable(kavot):
    with Session(kavot) as s:
        s.open_line()
        want = "Line: pty " + s.pty_name()
        s.wait_screen("For help, press F1")
        wait_status(s, (want, 25))
        assert want in s.title(), s.title()
        # Text reaching the bottom row has it to itself.
        s.send("".join("line %d\r\n" % n for n in range(30)))
        s.wait_screen("line 29")
        wait_status(s, (None, None))
        s.keys("F1")
        s.wait_screen("Press a key to continue")
        wait_status(s, (want, 25))
        s.keys("Escape")
        s.wait_screen(lambda screen: "Press a key" not in screen)
        wait_status(s, (None, None))
        # A taller terminal has a row of its own for it.
        s.resize(80, 30)
        wait_status(s, (want, 26))
        s.quit()


def wait_status(s, want, timeout=10.0):
    deadline = time.time() + timeout
    while s.status() != want:
        if time.time() > deadline:
            raise AssertionError("status %r, not %r; pane:\n%s" % (s.status(), want, s.capture()))
        time.sleep(0.05)


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(__file__))
    sys.exit(run([test_first_start_runs_setup_and_writes_kavot_def,
                  test_text_both_ways_and_escape_as_glyphs,
                  test_the_pty_name_stays_readable], sys.argv))
