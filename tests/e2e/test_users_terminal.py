#!/usr/bin/env python3
"""The user's terminal through the real binary: a terminal that goes away
while the shell runs or while a flood keeps KAVOT busy ends KAVOT and frees
the line; keys typed during a flood go out in order; what the terminal says
by itself (mouse reports, position replies) never goes out on the line."""
import os
import select
import sys
import threading
import time

from kavot_e2e import Session, run


def ended(pid):
    """True once the process has exited (a zombie waiting for init counts)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


def line_released(fd, timeout):
    """True once the far end of the pty line has been closed by KAVOT."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        p = select.poll()
        p.register(fd, select.POLLIN)
        for _, ev in p.poll(100):
            if ev & (select.POLLHUP | select.POLLERR):
                return True
            try:
                os.read(fd, 4096)
            except OSError:
                return True
    return False


def close_terminal_and_see_kavot_end(s, pid):
    s.tmux("kill-server", check=False)
    t0 = time.time()
    while not ended(pid) and time.time() - t0 < 5:
        time.sleep(0.02)
    took = time.time() - t0
    if not ended(pid):
        os.kill(pid, 9)
        raise AssertionError("kavot still ran 5 s after its terminal went away")
    assert took < 2, "kavot took %.1f s to end" % took


# KAVOT is not the session leader here (sh -c runs it), so the hang-up
# signal goes to the shell that has the foreground, not to KAVOT.
def test_terminal_closed_during_the_shell_ends_kavot(kavot):
    with Session(kavot, env={"SHELL": "/bin/sh", "PS1": "shell$ "}) as s:
        s.open_line()
        s.wait_screen("F1")
        pid = s.kavot_pid()
        s.keys("F9")
        s.wait_screen("shell$ ")
        close_terminal_and_see_kavot_end(s, pid)
        assert line_released(s.line_fd, 2), "the line was not released"


class Flood:
    """Floods the line with text from a thread and gathers what comes back,
    until the line closes or stop()."""

    def __init__(self, fd):
        self.fd, self.rx, self.sent, self.done = fd, bytearray(), 0, threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        block = b"".join(b"%07d flood text to keep the program busy.........\r\n" % i
                         for i in range(80))
        while not self.done.is_set():
            r, w, _ = select.select([self.fd], [self.fd], [], 0.5)
            try:
                if r:
                    self.rx += os.read(self.fd, 4096)
                if w:
                    self.sent += os.write(self.fd, block)
            except OSError:
                return

    def stop(self):
        self.done.set()
        self.thread.join(5)


# With the line never quiet, the program finds a byte on nearly every pass;
# keys must still reach it, in order, and so must the end of its terminal.
def test_keys_and_a_lost_terminal_during_a_flood(kavot):
    with Session(kavot) as s:
        s.open_line()
        s.wait_screen("F1")
        pid = s.kavot_pid()
        flood = Flood(s.line_fd)
        try:
            while flood.sent < 1_000_000:
                time.sleep(0.05)
            text = b"typed while busy"
            s.type(text.decode())
            deadline = time.time() + 10
            while len(flood.rx) < len(text) and time.time() < deadline:
                time.sleep(0.02)
            assert bytes(flood.rx) == text, "the line got %r" % bytes(flood.rx)
            close_terminal_and_see_kavot_end(s, pid)
        finally:
            flood.stop()


# Under xterm's terminfo, which names "ESC [ <" its mouse key, an SGR
# report used to be typed onto the line in part.
def test_mouse_and_position_reports_are_not_sent(kavot):
    with Session(kavot, env={"TERM": "xterm-256color"}) as s:
        s.open_line()
        s.wait_screen("F1")
        report = b"a\x1b[<0;10;10M\x1b[<0;10;10m\x1b[12;40R\x1b[Ib"
        s.tmux("send-keys", "-H", *("%02x" % c for c in report))
        s.wait_line("b")
        s.pump(0.3)
        assert bytes(s.rx) == b"ab", "the line got %r" % bytes(s.rx)
        s.quit()


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(__file__))
    sys.exit(run([test_terminal_closed_during_the_shell_ends_kavot,
                  test_keys_and_a_lost_terminal_during_a_flood,
                  test_mouse_and_position_reports_are_not_sent], sys.argv))
