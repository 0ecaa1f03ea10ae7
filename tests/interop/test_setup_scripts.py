#!/usr/bin/env python3
"""The board's set-up as the tests use it: boards set up at once install
the fbb package once and never fight over dpkg's lock, nothing is
installed when it is there, and a set-up that fails leaves nothing in the
temporary folder. A shim folder ahead of PATH plays dpkg-query, apt-get
and id, so nothing on this machine is installed or removed."""
import os
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from fbb_interop import BBS_SCRIPTS, Fbb, free_port  # noqa: E402
from kavot_e2e import Session, run  # noqa: E402

REAL_DPKG_QUERY = shutil.which("dpkg-query") or "/usr/bin/dpkg-query"


def fbb_installed():
    out = subprocess.run([REAL_DPKG_QUERY, "-W", "-f=${Status}", "fbb"],
                         capture_output=True, text=True).stdout
    return "install ok installed" in out


class Shims:
    """dpkg-query that reports fbb missing until the fake apt-get has
    "installed" it; apt-get that logs its calls and takes a second, as a
    real one holding dpkg's lock would; id that reports `uid`."""

    def __init__(self, tmp, fbb_there, uid=0):
        self.bin = os.path.join(tmp, "bin")
        self.log = os.path.join(tmp, "apt.log")
        mark = os.path.join(tmp, "fbb-installed")
        os.makedirs(self.bin)
        if fbb_there:
            open(mark, "w").close()
        self._write("dpkg-query", """
for a in "$@"; do last=$a; done
if [ "$1" = -W ] && [ "$last" = fbb ]; then
  [ -e %s ] && { printf 'install ok installed'; exit 0; }
  echo "dpkg-query: no packages found matching fbb" >&2; exit 1
fi
exec %s "$@"
""" % (mark, REAL_DPKG_QUERY))
        self._write("apt-get", """
echo "$*" >> %s
case " $* " in *" install "*) sleep 1; touch %s ;; esac
""" % (self.log, mark))
        self._write("id", 'if [ "$1" = -u ]; then echo %d; else exec /usr/bin/id "$@"; fi' % uid)
        self.env = dict(os.environ, PATH=self.bin + os.pathsep + os.environ["PATH"])

    def _write(self, name, body):
        path = os.path.join(self.bin, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body.lstrip())
        os.chmod(path, 0o755)

    def apt_calls(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return f.read().split("\n")[:-1]


def setups_at_once(shims, tmp, n):
    def one(k):
        return subprocess.run(["bash", os.path.join(BBS_SCRIPTS, "setup.sh"),
                               os.path.join(tmp, "board%d" % k), str(free_port())],
                              env=shims.env, capture_output=True, text=True,
                              stdin=subprocess.DEVNULL, timeout=300)
    with ThreadPoolExecutor(n) as pool:
        results = list(pool.map(one, range(n)))
    for r in results:
        assert r.returncode == 0, r.stdout + r.stderr


def test_boards_set_up_at_once_install_fbb_once(kavot):
    if not fbb_installed():  # setup.sh reads the package's own files
        print("SKIP: needs Debian's fbb package")
        return
    with tempfile.TemporaryDirectory() as tmp:
        shims = Shims(tmp, fbb_there=False)
        setups_at_once(shims, tmp, 5)
        installs = [c for c in shims.apt_calls() if " install " in " %s " % c]
        assert len(installs) == 1 and installs[0].endswith("install fbb"), shims.apt_calls()


def test_nothing_is_installed_when_fbb_is_there(kavot):
    if not fbb_installed():
        print("SKIP: needs Debian's fbb package")
        return
    with tempfile.TemporaryDirectory() as tmp:
        shims = Shims(tmp, fbb_there=True)
        setups_at_once(shims, tmp, 3)
        assert shims.apt_calls() == []


def test_a_folder_too_long_for_fbb_is_refused_in_words(kavot):
    with tempfile.TemporaryDirectory() as tmp:
        board = os.path.join(tmp, "x" * 60)
        r = subprocess.run(["bash", os.path.join(BBS_SCRIPTS, "setup.sh"), board, "6300"],
                           capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=60)
        assert r.returncode == 1 and "Choose a shorter folder" in r.stderr, r.stderr
        assert not os.path.exists(board)


def test_a_board_running_on_another_port_is_not_taken_for_this_one(kavot):
    if not fbb_installed():
        print("SKIP: needs Debian's fbb package")
        return
    with tempfile.TemporaryDirectory(prefix="kss") as tmp:
        board = os.path.join(tmp, "b")

        def script(name, *args):
            return subprocess.run(["bash", os.path.join(BBS_SCRIPTS, name), board, *args],
                                  capture_output=True, text=True, stdin=subprocess.DEVNULL,
                                  timeout=120)
        try:
            assert script("setup.sh", str(free_port())).returncode == 0
            first = script("start.sh")
            assert first.returncode == 0, first.stdout + first.stderr
            assert script("setup.sh", str(free_port())).returncode == 0
            again = script("start.sh")
            assert again.returncode == 1 and "restart it" in again.stderr, again.stdout + again.stderr
        finally:
            script("stop.sh")


class PrivateTemp:
    """TMPDIR of its own for this process and its children, to see what
    is left in it; PATH with the shims first."""

    def __init__(self, shims_uid=None):
        self.root = tempfile.mkdtemp(prefix="kst")  # short: FBB fails on long paths
        self.tmp = os.path.join(self.root, "t")
        os.makedirs(self.tmp)
        self.shims = Shims(self.root, fbb_there=False, uid=shims_uid) if shims_uid is not None else None

    def __enter__(self):
        self.saved = dict(os.environ), tempfile.tempdir
        os.environ["TMPDIR"] = self.tmp
        if self.shims:
            os.environ["PATH"] = self.shims.env["PATH"]
        tempfile.tempdir = self.tmp
        return self

    def left(self):
        return os.listdir(self.tmp)

    def __exit__(self, *exc):
        os.environ.clear()
        os.environ.update(self.saved[0])
        tempfile.tempdir = self.saved[1]
        shutil.rmtree(self.root, ignore_errors=True)


def test_a_failed_board_set_up_leaves_nothing(kavot):
    # Not root and no fbb: setup.sh stops with the sudo line (or, in a
    # deep TMPDIR, at the folder FBB cannot use).
    with PrivateTemp(shims_uid=1000) as t:
        try:
            Fbb()
        except AssertionError as e:
            assert "setup.sh failed" in str(e), e
        else:
            raise AssertionError("the set-up did not fail")
        assert t.left() == [], t.left()


def test_a_session_that_cannot_start_leaves_nothing(kavot):
    with PrivateTemp(shims_uid=0) as t:
        t.shims._write("tmux", "exit 1")
        try:
            Session(kavot)
        except subprocess.CalledProcessError:
            pass
        else:
            raise AssertionError("the session started without tmux")
        assert t.left() == [], t.left()


if __name__ == "__main__":
    sys.exit(run([test_boards_set_up_at_once_install_fbb_once,
                  test_nothing_is_installed_when_fbb_is_there,
                  test_a_folder_too_long_for_fbb_is_refused_in_words,
                  test_a_board_running_on_another_port_is_not_taken_for_this_one,
                  test_a_failed_board_set_up_leaves_nothing,
                  test_a_session_that_cannot_start_leaves_nothing], sys.argv))
