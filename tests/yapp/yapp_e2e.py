#!/usr/bin/env python3
"""YAPP through the real binary: kavot on a pty line in tmux, the
independent peer (yapp_peer.py) on the pty's other side. Files of many
sizes both ways, compared byte for byte, and a stalled sender left by a
key press."""
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from kavot_e2e import Session, run  # noqa: E402

PEER = os.path.join(HERE, "yapp_peer.py")
SIZES = [0, 1, 255, 256, 257, 65536, 1 << 20]


def pty_name(s, timeout=10.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if os.path.exists(s.pty_file):
            with open(s.pty_file) as f:
                name = f.read().strip()
            if name:
                return name
        time.sleep(0.05)
    raise AssertionError("kavot never named its pty; screen:\n" + s.screen())


def last_row(screen):
    rows = [r.rstrip() for r in screen.split("\n") if r.strip()]
    return rows[-1] if rows else ""


def peer(pty, *args):
    return subprocess.Popen([sys.executable, "-B", PEER, "--pty", pty, *args],
                            stdout=subprocess.PIPE, text=True)


def report(proc, timeout=120):
    out, _ = proc.communicate(timeout=timeout)
    return json.loads(out), proc.returncode


def ready(s):
    s.wait_screen("For help, press F1")
    return pty_name(s)


def kavot_receives(s, pty, local, source, *peer_opts):
    s.keys("F2")
    s.wait_screen(lambda scr: last_row(scr).startswith("What do you want to call the file?"))
    s.type(local)
    s.keys("Enter")
    s.wait_screen(lambda scr: last_row(scr) == "Waiting for file transfer to begin")
    return report(peer(pty, "send", source, "--timeout", "30", *peer_opts))


def kavot_sends(s, pty, local, target, *peer_opts):
    p = peer(pty, "receive", target, "--timeout", "30", *peer_opts)
    time.sleep(0.3)  # the peer opens the line before the offer comes
    s.keys("F3")
    s.wait_screen(lambda scr: last_row(scr).startswith("What file do you want to send?"))
    s.type(local)
    s.keys("Enter")
    return report(p)


def test_receive_sizes_byte_for_byte(kavot):
    with Session(kavot) as s:
        pty = ready(s)
        for size in SIZES:
            source = s.path("src-%d.bin" % size)
            data = os.urandom(size)
            with open(source, "wb") as f:
                f.write(data)
            local = "got-%d.bin" % size
            rep, rc = kavot_receives(s, pty, local, source)
            assert rc == 0, (size, rep)
            s.wait_screen(lambda scr: last_row(scr) == "File Transfer Complete", timeout=30)
            with open(s.path(local), "rb") as f:
                assert f.read() == data, size
        s.keys("M-x")
        assert s.wait_exit() == 0


def test_send_sizes_byte_for_byte(kavot):
    with Session(kavot) as s:
        pty = ready(s)
        for size in SIZES:
            data = os.urandom(size)
            local = "out-%d.bin" % size
            with open(s.path(local), "wb") as f:
                f.write(data)
            target = s.path("peer-%d.bin" % size)
            rep, rc = kavot_sends(s, pty, local, target)
            assert rc == 0, (size, rep)
            assert (rep["name"], rep["announced"]) == (local, size), rep
            s.wait_screen(lambda scr: last_row(scr) == "File transfer complete!", timeout=30)
            with open(target, "rb") as f:
                assert f.read() == data, size
        s.keys("M-x")
        assert s.wait_exit() == 0


def test_odd_senders_are_understood(kavot):
    with Session(kavot) as s:
        pty = ready(s)
        data = os.urandom(3000)
        source = s.path("odd.bin")
        with open(source, "wb") as f:
            f.write(data)
        for n, opts in enumerate([("--zero-length",), ("--date",), ("--split", "5")]):
            local = "odd-%d.bin" % n
            rep, rc = kavot_receives(s, pty, local, source, *opts)
            assert rc == 0, (opts, rep)
            s.wait_screen(lambda scr: last_row(scr) == "File Transfer Complete", timeout=30)
            with open(s.path(local), "rb") as f:
                assert f.read() == data, opts
        s.keys("M-x")
        assert s.wait_exit() == 0


def test_key_leaves_a_sender_stalled_inside_a_packet(kavot):
    with Session(kavot) as s:
        pty = ready(s)
        source = s.path("stall.bin")
        with open(source, "wb") as f:
            f.write(os.urandom(1000))
        s.keys("F2")
        s.wait_screen(lambda scr: last_row(scr).startswith("What do you want to call the file?"))
        s.type("stall.out")
        s.keys("Enter")
        s.wait_screen("Waiting for file transfer to begin")
        p = peer(pty, "send", source, "--timeout", "20", "--stall", "data:2",
                 "--expect", "remote-cancel")
        s.wait_screen("510 bytes received")
        time.sleep(0.3)
        s.type("x")
        rep, rc = report(p)
        assert rc == 0 and rep["cancel_ok"], rep
        s.wait_screen("ABORTED!")
        assert "File Transfer Complete" not in s.screen()
        with open(s.path("stall.out"), "rb") as f:
            assert len(f.read()) == 510
        s.keys("M-x")
        assert s.wait_exit() == 0


if __name__ == "__main__":
    sys.exit(run([test_receive_sizes_byte_for_byte, test_send_sizes_byte_for_byte,
                  test_odd_senders_are_understood,
                  test_key_leaves_a_sender_stalled_inside_a_packet], sys.argv))
