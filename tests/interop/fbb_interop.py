"""KAVOT against a real BBS: a private FBB board on a free loopback port,
a tap that records every byte between KAVOT's built-in TNC and the board,
and the real kavot binary in tmux (tests/e2e/kavot_e2e.py) on the line
tnc:127.0.0.1:TAPPORT.

Every wait is bounded. Each test script starts its own board in a temp
folder and stops it at the end.
"""
import os
import selectors
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
BBS_SCRIPTS = os.path.join(TOP, "scripts", "bbs")
sys.path.insert(0, os.path.join(TOP, "tests", "e2e"))
sys.path.insert(0, BBS_SCRIPTS)

from kavot_e2e import Session, reaper, run, stop_reaper  # noqa: E402
import bbs  # noqa: E402,F401  (the board's telnet client, for the tests)

# CTest's mark for a test that cannot run here.
SKIP = 77

PROMPT = b"(H for help) >"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def fbb_available():
    """Whether setup.sh can give us a board: fbb is installed, or we are
    root and it installs it. Otherwise says what to do."""
    try:
        ok = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "fbb"],
                            capture_output=True, text=True).stdout
    except OSError:  # not Debian: setup.sh cannot help either
        ok = ""
    if "install ok installed" in ok or os.geteuid() == 0:
        return True
    print("SKIP: the interop tests need Debian's fbb package: sudo apt-get install fbb")
    return False


class Fbb:
    """A board of its own, set up and started in a temp folder."""

    def __init__(self):
        # The board in the folder itself: FBB fails on long paths.
        self.dir = tempfile.mkdtemp(prefix="kavot-fbb-")
        self.home = self.dir
        self.port = None
        # Should this process be killed (a test's time-out), the board
        # must not outlive it, nor its folder.
        self.reaper = reaper('bash "$1" "$2"; rm -rf "$3"',
                             os.path.join(BBS_SCRIPTS, "stop.sh"), self.home, self.dir)
        try:
            self._start()
        except BaseException:
            self.stop()
            raise

    def _start(self):
        last = ""
        for _ in range(3):  # a free port can be taken before xfbbd binds it
            port = free_port()
            setup = subprocess.run(["bash", os.path.join(BBS_SCRIPTS, "setup.sh"), self.home,
                                    str(port), "--fresh"], capture_output=True, text=True,
                                   stdin=subprocess.DEVNULL, timeout=600)
            if setup.returncode != 0:
                raise AssertionError("setup.sh failed:\n" + setup.stdout + setup.stderr)
            start = subprocess.run(["bash", os.path.join(BBS_SCRIPTS, "start.sh"), self.home],
                                   capture_output=True, text=True,
                                   stdin=subprocess.DEVNULL, timeout=120)
            if start.returncode == 0:
                self.port = port
                return
            last = start.stdout + start.stderr
        raise AssertionError("start.sh failed:\n" + last)

    def yapp_path(self, name):
        return os.path.join(self.home, "var", "fbbdos", "yapp", name)

    def log(self):
        try:
            with open(os.path.join(self.home, "xfbbd.log"), errors="replace") as f:
                text = f.read()
        except OSError:
            return ""
        # What follows its start-up chatter.
        return text[text.find("ready and running"):][-3000:]

    def stop(self):
        if os.path.exists(os.path.join(self.home, "fbb.pid")):
            subprocess.run(["bash", os.path.join(BBS_SCRIPTS, "stop.sh"), self.home],
                           capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
        shutil.rmtree(self.dir, ignore_errors=True)
        stop_reaper(self.reaper)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class Connection:
    """What went each way on one connection through the tap."""

    def __init__(self):
        self.from_bbs = bytearray()
        self.to_bbs = bytearray()
        self.bbs_closed = False   # the board hung up first
        self.done = False         # both sides are closed


class Tap:
    """A loopback TCP relay in front of the board: KAVOT's TNC connects to
    it, it connects to the board and records both directions unchanged."""

    def __init__(self, bbs_port):
        self.bbs_port = bbs_port
        self.connections = []
        self.lock = threading.Lock()
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.listener.settimeout(0.2)
        self.port = self.listener.getsockname()[1]
        self.stopping = False
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while not self.stopping:
            try:
                client, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            try:
                board = socket.create_connection(("127.0.0.1", self.bbs_port), timeout=10)
            except OSError:
                client.close()  # the TNC then reports the hang-up
                continue
            conn = Connection()
            with self.lock:
                self.connections.append(conn)
            threading.Thread(target=self._relay, args=(client, board, conn), daemon=True).start()

    def _relay(self, client, board, conn):
        sel = selectors.DefaultSelector()
        sel.register(client, selectors.EVENT_READ, "client")
        sel.register(board, selectors.EVENT_READ, "board")
        try:
            while not self.stopping:
                for key, _ in sel.select(0.2):
                    src = key.fileobj
                    try:
                        data = src.recv(65536)
                    except OSError:
                        data = b""
                    with self.lock:
                        if key.data == "board":
                            if not data:
                                conn.bbs_closed = True
                            conn.from_bbs += data
                        else:
                            conn.to_bbs += data
                    if not data:
                        return
                    try:
                        (board if key.data == "client" else client).sendall(data)
                    except OSError:
                        return
        finally:
            client.close()
            board.close()
            with self.lock:
                conn.done = True

    # ---- looking at what went by ----
    def last(self):
        with self.lock:
            if not self.connections:
                raise AssertionError("KAVOT's TNC never connected to the board")
            return self.connections[-1]

    def wait_connections(self, n, timeout=10.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            with self.lock:
                if len(self.connections) >= n:
                    return self.connections[n - 1]
            time.sleep(0.05)
        raise AssertionError("only %d connection(s) to the board" % len(self.connections))

    def wait(self, predicate, what, timeout=15.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            with self.lock:
                conn = self.connections[-1] if self.connections else None
                if conn is not None and predicate(conn):
                    return conn
            time.sleep(0.05)
        conn = self.connections[-1] if self.connections else Connection()
        raise AssertionError("%s never happened; from the board (end): %r; to it (end): %r"
                             % (what, bytes(conn.from_bbs[-300:]), bytes(conn.to_bbs[-300:])))

    def wait_from_bbs(self, marker, after=0, timeout=15.0):
        """Waits for the board to send marker at or after offset `after`;
        returns the offset just past it."""
        found = {}

        def seen(conn):
            at = conn.from_bbs.find(marker, after)
            if at >= 0:
                found["end"] = at + len(marker)
            return at >= 0
        self.wait(seen, "the board sending %r" % marker, timeout)
        return found["end"]

    def wait_quiet(self, quiet=0.5, timeout=10.0):
        """Waits until the board has sent nothing for `quiet` seconds."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            before = len(self.last().from_bbs)
            time.sleep(quiet)
            if len(self.last().from_bbs) == before:
                return before
        raise AssertionError("the board never fell quiet")

    def stop(self):
        self.stopping = True
        self.listener.close()
        self.thread.join(2)


class Station:
    """The user at KAVOT, its TNC connected to the board through the tap."""

    def __init__(self, kavot, fbb):
        self.fbb = fbb
        self.tap = Tap(fbb.port)
        self.s = Session(kavot, line="tnc:127.0.0.1:%d" % self.tap.port)

    def connect(self):
        """C N0BBS from the TNC's command mode; waits for the board's
        callsign prompt. Returns the new connection."""
        count = len(self.tap.connections)
        self.s.wait_screen("cmd:")
        self.s.type("C N0BBS")
        self.s.keys("Enter")
        conn = self.tap.wait_connections(count + 1)
        self.s.wait_screen("*** CONNECTED to N0BBS")
        self.tap.wait_from_bbs(b"Callsign : ")
        return conn

    def login(self, call):
        """Types the callsign (".CALL" for the board's binary mode) and
        waits for its command prompt; returns the offset past it."""
        self.s.type(call)
        self.s.keys("Enter")
        end = self.tap.wait_from_bbs(PROMPT)
        return self.tap.wait_from_bbs(b"\r", after=end)

    def command(self, text, after):
        """Types a command for the board; returns the offset past its next
        prompt."""
        self.s.type(text)
        self.s.keys("Enter")
        end = self.tap.wait_from_bbs(PROMPT, after=after)
        return self.tap.wait_from_bbs(b"\r", after=end)

    def last_rows(self, n):
        """The last n rows of the screen that are not blank."""
        return [r.rstrip() for r in self.s.rows() if r.strip()][-n:]

    def to_command_mode(self):
        """From converse mode: Ctrl-C."""
        self.s.keys("C-c")
        self.s.wait_screen(lambda screen: screen.rstrip().endswith("cmd:"))

    def after_hang_up(self):
        """After the board hung up: the TNC drops what is sent until a
        Ctrl-C with a second's quiet before and after it."""
        self.s.wait_screen("*** not connected: what is sent is dropped")
        time.sleep(1.3)
        self.s.keys("C-c")
        time.sleep(1.3)
        self.s.wait_screen(lambda screen: screen.rstrip().endswith("cmd:"))

    def transparent(self):
        """From the TNC's command mode into transparent mode."""
        self.s.type("T")
        self.s.keys("Enter")
        time.sleep(0.3)

    def leave_transparent(self):
        """Guard time, three Ctrl-C, guard time: back to command mode."""
        time.sleep(1.3)
        self.s.keys("C-c", "C-c", "C-c")
        time.sleep(1.3)
        self.s.wait_screen(lambda screen: screen.rstrip().endswith("cmd:"))

    def quit(self):
        self.s.keys("M-x")
        status = self.s.wait_exit()
        if status != 0:
            raise AssertionError("kavot ended with status %d" % status)

    def close(self):
        self.s.close()
        self.tap.stop()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def main(tests, argv):
    """Runs the test functions f(kavot, fbb), each on a board of its own."""
    if not fbb_available():
        return SKIP

    def with_board(test):
        def wrapped(kavot):
            with Fbb() as fbb:
                try:
                    test(kavot, fbb)
                except Exception:
                    print("FBB log (end):\n" + fbb.log(), flush=True)
                    raise
        wrapped.__name__ = test.__name__
        return wrapped
    return run([with_board(t) for t in tests], argv)
