#!/usr/bin/env python3
"""Full-screen commands and session tools through the real binary: help,
shell, the scrollback viewer, capture and the password answer."""
import os
import signal
import sys
import threading
import time

from kavot_e2e import Session, run


def numbered_lines(count, width=8):
    # width bytes each, CR LF included
    return b"".join(b"%0*d\r\n" % (width - 2, i) for i in range(count))


def start_capture(s, name):
    s.keys("F4")
    s.wait_screen("Enter file name to capture to: ")
    s.type(name)
    s.keys("Enter")
    s.wait_screen("Capture file %s opened" % name)


def stop_capture(s, name):
    s.keys("F6")
    s.wait_screen("Capture file %s closed" % name)


def capture_2000_lines(s, name):
    """A capture to `name` that has 2000 numbered lines in it, all shown."""
    s.open_line()
    s.wait_screen("For help, press F1")
    start_capture(s, name)
    data = numbered_lines(2000)
    s.send(data)
    s.wait_screen("%06d" % 1999)
    return data


def send_in_background(s, data):
    t = threading.Thread(target=s.send, args=(data,))
    t.start()
    return t


def test_help_gives_the_screen_back_unchanged(kavot):
    with Session(kavot) as s:
        s.open_line()
        s.wait_screen("For help, press F1")
        s.send("some text from the BBS\r\n")
        before = s.wait_screen("some text from the BBS")
        s.keys("F1")
        s.wait_screen("Press a key to continue")
        s.wait_screen("F9    DOS SHELL")
        s.type("q")
        s.wait_screen(lambda screen: screen == before)
        s.pump(0.3)
        assert b"q" not in s.rx, s.rx
        s.quit()


def check_all_bytes_arrive_while(s, open_cmd, close_cmd, capture_name, wait_text):
    start_capture(s, capture_name)
    open_cmd()
    s.wait_screen(wait_text)
    data = numbered_lines(25000)  # 200 000 bytes
    assert len(data) == 200000
    started = time.time()
    sender = send_in_background(s, data)
    time.sleep(1.0)  # the command stays open while the peer sends
    close_cmd()
    sender.join(120)
    assert not sender.is_alive(), "the line never took all 200 000 bytes"
    s.wait_screen("%06d" % 24999, timeout=120)
    elapsed = time.time() - started
    stop_capture(s, capture_name)
    got = s.read_file(capture_name)
    assert got == data, "capture holds %d bytes, first difference at %d" % (
        len(got), next((i for i, (a, b) in enumerate(zip(got, data)) if a != b), min(len(got), len(data))))
    print("  200 000 bytes, all in order, in %.1f s" % elapsed, flush=True)


def test_bytes_sent_during_help_all_appear_after_it(kavot):
    with Session(kavot) as s:
        s.open_line()
        s.wait_screen("For help, press F1")
        check_all_bytes_arrive_while(
            s, lambda: s.keys("F1"), lambda: s.type("x"), "help.cap", "Press a key to continue")
        s.quit()


def test_shell_returns_to_the_same_screen_and_loses_nothing(kavot):
    with Session(kavot, env={"SHELL": "/bin/sh", "PS1": "shell$ "}) as s:
        s.open_line()
        s.wait_screen("For help, press F1")
        s.send("before the shell\r\n")
        before = s.wait_screen("before the shell")
        s.keys("F9")
        s.wait_screen("shell$ ")
        s.type("echo inside-the-$((6*7))-shell")
        s.keys("Enter")
        s.wait_screen("inside-the-42-shell")
        s.type("exit")
        s.keys("Enter")
        s.wait_screen(lambda screen: screen == before)

        def open_shell():
            s.keys("F9")

        def leave_shell():
            s.type("exit")
            s.keys("Enter")

        check_all_bytes_arrive_while(s, open_shell, leave_shell, "shell.cap", "shell$ ")
        s.quit()
        assert s.terminal_restored()


def test_viewer_pages_through_200_received_lines(kavot):
    with Session(kavot) as s:
        s.open_line()
        s.wait_screen("For help, press F1")
        s.send(b"".join(b"history line %03d\r\n" % i for i in range(1, 201)))
        live = s.wait_screen("history line 200")
        # The viewer takes the live screen as lines 25..1; a page up is 24
        # steps, so row 1 then shows line 49 (the 151st line received).
        s.keys("PPage")
        s.wait_screen(lambda screen: screen.startswith("history line 151")
                      and "history line 200" not in screen)
        s.keys("Home")
        oldest = s.wait_screen("history line 001")
        assert oldest.split("\n")[0].strip() != ""
        s.keys("End")
        s.wait_screen(lambda screen: screen.split("\n")[24].startswith("history line 200"))
        s.keys("Up")
        s.keys("Escape")
        s.wait_screen(lambda screen: screen == live)
        s.quit()


def test_capture_writes_what_arrived(kavot):
    with Session(kavot) as s:
        s.open_line()
        s.wait_screen("For help, press F1")
        start_capture(s, "session.cap")
        data = b"first\r\nsecond \x07 bell\r\n\x01\xff\x00end\r\n"
        s.send(data)
        s.wait_screen("end")
        stop_capture(s, "session.cap")
        assert s.read_file("session.cap") == data
        s.quit()


def test_password_challenge_answered(kavot):
    with Session(kavot) as s:
        s.write_file("PASSWORD.RMT", b"abcdefghijklmnopqrstuvwxyz")
        s.open_line()
        s.wait_screen("For help, press F1")
        s.send("N0BBS> Usage stats: Users=3 rcvd=5 sent=7 Max=25\r\n")
        s.wait_screen("Max=25")
        s.keys("F8")
        s.wait_line(b"dfhz\r")
        screen = s.screen()
        assert "abcdefghijklmnopqrstuvwxyz" not in screen
        s.quit()


def check_capture_complete_after_signal(kavot, signo):
    with Session(kavot) as s:
        data = capture_2000_lines(s, "signal.cap")
        os.kill(s.kavot_pid(), signo)
        status = s.wait_exit()
        assert status == 128 + signo, status
        got = s.read_file("signal.cap")
        assert got == data, "capture holds %d of %d bytes" % (len(got), len(data))
        assert s.terminal_restored()


def test_capture_complete_after_sigterm(kavot):
    check_capture_complete_after_signal(kavot, signal.SIGTERM)


def test_capture_complete_after_sighup(kavot):
    check_capture_complete_after_signal(kavot, signal.SIGHUP)


def test_capture_complete_when_the_users_terminal_goes_away(kavot):
    with Session(kavot) as s:
        data = capture_2000_lines(s, "hangup.cap")
        pid = s.kavot_pid()
        s.tmux("kill-server", check=False)  # the terminal hangs up
        deadline = time.time() + 10
        while time.time() < deadline:
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                break
            time.sleep(0.05)
        else:
            raise AssertionError("kavot outlived its terminal")
        got = s.read_file("hangup.cap")
        assert got == data, "capture holds %d of %d bytes" % (len(got), len(data))


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(__file__))
    sys.exit(run([test_help_gives_the_screen_back_unchanged,
                  test_bytes_sent_during_help_all_appear_after_it,
                  test_shell_returns_to_the_same_screen_and_loses_nothing,
                  test_viewer_pages_through_200_received_lines,
                  test_capture_writes_what_arrived,
                  test_password_challenge_answered,
                  test_capture_complete_after_sigterm,
                  test_capture_complete_after_sighup,
                  test_capture_complete_when_the_users_terminal_goes_away], sys.argv))
