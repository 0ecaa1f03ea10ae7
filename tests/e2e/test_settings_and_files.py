#!/usr/bin/env python3
"""Settings that cannot work, and files, through the real binary: Alt/X with
an IRQ or port base that would hit the keyboard, Ctrl-C in the first-run
setup, capture data on disk while KAVOT runs, a failed write told at the end,
a FIFO named at F5."""
import os
import struct
import sys
import time

from kavot_e2e import Session, run
from test_session_tools import start_capture


def kavot_def(base, irq, speed=9600):
    return struct.pack("<HHhHhh", speed, base, irq, 0, 14, 1)


def test_alt_x_works_whatever_the_port_settings(kavot):
    # IRQ 1 would put the serial handler on the keyboard's vector; base 21h
    # would put the UART's registers on the interrupt controller's mask (at
    # 38400 bps the divisor 3 masks the keyboard's IRQ).
    for base, irq, told in [(0x3F8, 1, "IRQ 1 is the keyboard's: nothing is received."),
                            (0x21, 4, "No COM port at 21: nothing is sent or received.")]:
        with Session(kavot, kavot_def=kavot_def(base, irq, speed=38400)) as s:
            s.wait_screen("For help, press F1")
            s.wait_screen(told)
            s.type("abc")
            s.keys("F1")  # keys still work: the help screen comes up
            s.wait_screen("Press a key to continue")
            s.type("q")
            s.wait_screen(told)
            s.quit()
            assert s.terminal_restored()


def test_ctrl_c_in_the_setup_ends_kavot_without_a_file(kavot):
    with Session(kavot, kavot_def=None) as s:
        s.wait_screen("What is the Base Addr of your port? ")
        s.type("3F8")
        s.keys("Enter")
        s.wait_screen("What is the interrupt number of your port? ")
        s.keys("C-c")
        assert s.wait_exit() == 130
        assert s.terminal_restored()
        assert not os.path.exists(s.path("KAVOT.DEF"))


def test_capture_is_on_disk_soon_after_the_line_goes_quiet(kavot):
    with Session(kavot) as s:
        s.open_line()
        s.wait_screen("For help, press F1")
        start_capture(s, "quiet.cap")
        data = (b"q" * 78 + b"\r\n") * 250 + b"END\r\n"  # 20 005 bytes
        s.send(data)
        s.wait_screen("END")
        quiet = time.time()
        on_disk = 0
        while time.time() - quiet < 5:
            on_disk = os.path.getsize(s.path("quiet.cap"))
            if on_disk == len(data):
                break
            time.sleep(0.02)
        took = time.time() - quiet
        print("  %d of %d bytes on disk %.2f s after the line went quiet" % (on_disk, len(data), took),
              flush=True)
        assert on_disk == len(data), on_disk
        assert took < 2.0, took  # at most a second by design; margin for a loaded machine
        assert s.read_file("quiet.cap") == data
        s.quit()


def test_a_failed_capture_write_is_told_after_the_terminal_is_back(kavot):
    # Files may not grow past 4 KiB: a disk that fills up. The rest of the
    # capture is lost, and the user hears of it with the file's name.
    with Session(kavot, prefix=("prlimit", "--fsize=4096")) as s:
        s.open_line()
        s.wait_screen("For help, press F1")
        start_capture(s, "big.cap")
        s.send(b"x" * 3000 + b"\r\nFIRST\r\n")
        s.wait_screen("FIRST")
        s.send(b"y" * 20000 + b"\r\nLAST\r\n")
        s.wait_screen("LAST")
        s.quit()
        assert s.terminal_restored()
        screen = s.wait_screen("big.cap")
        assert "KAVOT: not everything written to big.cap reached the disk: File too large." in screen, screen
        assert os.path.getsize(s.path("big.cap")) <= 4096


def test_a_fifo_at_f5_is_refused_at_once(kavot):
    with Session(kavot) as s:
        s.open_line()
        s.wait_screen("For help, press F1")
        os.mkfifo(s.path("PIPE"))
        s.keys("F5")
        s.wait_screen("Enter name of ASCII to send as if typed from keyboard: ")
        s.type("PIPE")
        s.keys("Enter")
        s.wait_screen("Unable to open PIPE", timeout=3)
        s.send("still here\r\n")
        s.wait_screen("still here")
        s.quit()


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(__file__))
    sys.exit(run([test_alt_x_works_whatever_the_port_settings,
                  test_ctrl_c_in_the_setup_ends_kavot_without_a_file,
                  test_capture_is_on_disk_soon_after_the_line_goes_quiet,
                  test_a_failed_capture_write_is_told_after_the_terminal_is_back,
                  test_a_fifo_at_f5_is_refused_at_once], sys.argv))
