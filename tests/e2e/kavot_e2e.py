"""Drives the real kavot binary in a private tmux server on a pty line.

The test plays the far end of the line through the pty's slave side and
the user through tmux send-keys / capture-pane. Another line (for one,
line="tnc:127.0.0.1:PORT") leaves the far end to whatever is there.
"""
import os
import re
import select
import shlex
import shutil
import subprocess
import tempfile
import time
import tty

# The host's status on the pane's row 25 (while the program leaves it
# blank) or row 26: what KAVOT's line is.
STATUS = re.compile(r"^ *(Line: .*\S) *$")

# A KAVOT.DEF for 3F8h, IRQ 4, 9600 bps, no CTS wait, yellow on blue.
DEFAULT_DEF = bytes.fromhex("8025F80304000000" "0E000100")


def _file_text(path, timeout):
    """The stripped text of `path` once it exists and holds some, or None
    when `timeout` seconds pass first."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if os.path.exists(path):
            with open(path) as f:
                text = f.read().strip()
            if text:
                return text
        time.sleep(0.05)
    return None


def reaper(cleanup, *args):
    """Starts a watcher that runs the shell command `cleanup` (with `args`
    as $1, $2, ...) once this process is gone, even when it is killed (a
    test's time-out), so that nothing it made outlives it. Returns the
    watcher; terminate() it once the cleanup has been done in order."""
    script = "while kill -0 %d 2>/dev/null; do sleep 1; done; %s" % (os.getpid(), cleanup)
    return subprocess.Popen(["bash", "-c", script, "reaper", *args],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)


def stop_reaper(watcher):
    watcher.terminate()
    watcher.wait(5)


class Session:
    def __init__(self, kavot, kavot_def=DEFAULT_DEF, extra_args=(), env=None, line="pty", prefix=()):
        self.kavot = os.path.abspath(kavot)
        self.dir = tempfile.mkdtemp(prefix="kavot-e2e-")
        self.socket = "kavot-e2e-%d-%d" % (os.getpid(), int(time.time() * 1000) % 100000)
        self.line_fd = None
        self.rx = bytearray()
        self.reaper = reaper('tmux -L "$1" kill-server; rm -rf "$2"', self.socket, self.dir)
        try:
            self._start(kavot_def, extra_args, env, line, prefix)
        except BaseException:
            self.close()
            raise

    def _start(self, kavot_def, extra_args, env, line, prefix):
        self.pty_file = os.path.join(self.dir, ".pty-name")
        self.exit_file = os.path.join(self.dir, ".exit-status")
        self.stty_before = os.path.join(self.dir, ".stty-before")
        self.stty_after = os.path.join(self.dir, ".stty-after")
        if kavot_def is not None:
            with open(os.path.join(self.dir, "KAVOT.DEF"), "wb") as f:
                f.write(kavot_def)
        args = " ".join(shlex.quote(a) for a in ("--line", line, *extra_args))
        # A UTF-8 locale, as the checks of glyphs expect, whatever the
        # environment the tests run in says.
        envs = {"KAVOT_PTY_FILE": self.pty_file, "TERM": "tmux-256color", "LC_ALL": "C.UTF-8"}
        envs.update(env or {})
        exports = " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in envs.items())
        # `prefix`: a command that runs kavot in its place (prlimit ...).
        command = " ".join(shlex.quote(a) for a in (*prefix, self.kavot))
        inner = (
            "cd %s && stty -g > %s && env %s %s %s; echo $? > %s; stty -g > %s; sleep 600"
            % (shlex.quote(self.dir), self.stty_before, exports, command,
               args, self.exit_file, self.stty_after)
        )
        self.tmux("new-session", "-d", "-x", "80", "-y", "25", "sh", "-c", inner)
        self.tmux("set-option", "-g", "status", "off")

    # ---- tmux ----
    def tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args],
                              check=check, capture_output=True, text=True,
                              stdin=subprocess.DEVNULL)

    def capture(self):
        """The whole pane as the user sees it."""
        return self.tmux("capture-pane", "-p", "-N").stdout

    def screen(self):
        """The program's 80x25 screen: the pane without the host's status."""
        rows = (self.capture().split("\n") + [""] * 25)[:25]
        if STATUS.match(rows[24]):
            rows[24] = ""
        return "\n".join(rows) + "\n"

    def rows(self):
        return self.screen().split("\n")[:25]

    def status(self):
        """The host's status text, and the pane row (1-based) it is on."""
        for n, row in enumerate(self.capture().split("\n")[24:26], 25):
            m = STATUS.match(row)
            if m:
                return m.group(1), n
        return None, None

    def title(self):
        return self.tmux("display-message", "-p", "#{pane_title}").stdout.strip()

    def resize(self, cols, rows):
        self.tmux("resize-window", "-x", str(cols), "-y", str(rows))

    def keys(self, *names):
        self.tmux("send-keys", *names)

    def type(self, text):
        self.tmux("send-keys", "-l", text)

    def wait_screen(self, predicate_or_text, timeout=10.0):
        deadline = time.time() + timeout
        last = ""
        while time.time() < deadline:
            last = self.screen()
            ok = (predicate_or_text in last) if isinstance(predicate_or_text, str) \
                else predicate_or_text(last)
            if ok:
                return last
            time.sleep(0.05)
        raise AssertionError("screen never showed %r; last screen:\n%s" % (predicate_or_text, last))

    # ---- the far end of the line ----
    def pty_name(self, timeout=10.0):
        """The pty kavot opened as its line, once it has named it."""
        name = _file_text(self.pty_file, timeout)
        if name is None:
            raise AssertionError("kavot never named its pty; screen:\n" + self.screen())
        return name

    def open_line(self, timeout=10.0):
        name = self.pty_name(timeout)
        self.line_fd = os.open(name, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.line_fd)
        return name

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        view = memoryview(data)
        while view:
            _, w, _ = select.select([], [self.line_fd], [], 10)
            if not w:
                raise AssertionError("line not writable for 10 s")
            n = os.write(self.line_fd, view[:4096])
            view = view[n:]

    def pump(self, timeout=0.1):
        end = time.time() + timeout
        while True:
            left = end - time.time()
            r, _, _ = select.select([self.line_fd], [], [], max(0, left))
            if r:
                try:
                    chunk = os.read(self.line_fd, 65536)
                except OSError:
                    return
                self.rx += chunk
            elif left <= 0:
                return

    def wait_line(self, data, timeout=10.0):
        if isinstance(data, str):
            data = data.encode("latin-1")
        deadline = time.time() + timeout
        while data not in self.rx:
            if time.time() > deadline:
                raise AssertionError("line never carried %r; got %r" % (data, bytes(self.rx[-200:])))
            self.pump(0.05)
        return bytes(self.rx)

    def kavot_pid(self):
        pane = self.tmux("display-message", "-p", "#{pane_pid}").stdout.strip()
        out = subprocess.run(["pgrep", "-P", pane, "-x", os.path.basename(self.kavot)[:15]],
                             capture_output=True, text=True).stdout.split()
        if not out:
            raise AssertionError("no kavot process under the pane")
        return int(out[0])

    # ---- the end ----
    def wait_exit(self, timeout=10.0):
        text = _file_text(self.exit_file, timeout)
        if text is None:
            raise AssertionError("kavot did not exit; screen:\n" + self.screen())
        time.sleep(0.2)
        return int(text)

    def quit(self):
        """Alt/X, and kavot must end with status 0."""
        self.keys("M-x")
        assert self.wait_exit() == 0

    def terminal_restored(self):
        for _ in range(50):
            if os.path.exists(self.stty_after) and open(self.stty_after).read().strip():
                break
            time.sleep(0.05)
        return open(self.stty_before).read().strip() == open(self.stty_after).read().strip()

    def path(self, name):
        return os.path.join(self.dir, name)

    # A name is taken in the session's folder; an absolute path as it is.
    def read_file(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def write_file(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def close(self):
        if self.line_fd is not None:
            os.close(self.line_fd)
            self.line_fd = None
        self.tmux("kill-server", check=False)
        shutil.rmtree(self.dir, ignore_errors=True)
        stop_reaper(self.reaper)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def run(tests, argv):
    """Runs test functions f(kavot_path); prints a closing count line."""
    kavot = argv[1]
    passed = failed = 0
    for t in tests:
        try:
            t(kavot)
            passed += 1
            print("PASS", t.__name__, flush=True)
        except Exception as e:  # report every failure, then go on
            failed += 1
            print("FAIL", t.__name__, "\n", e, flush=True)
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1
