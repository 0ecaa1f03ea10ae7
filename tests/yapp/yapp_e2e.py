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
    return s.pty_name()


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
            s.write_file(source, data)
            local = "got-%d.bin" % size
            rep, rc = kavot_receives(s, pty, local, source)
            assert rc == 0, (size, rep)
            s.wait_screen(lambda scr: last_row(scr) == "File Transfer Complete", timeout=30)
            assert s.read_file(local) == data, size
        s.quit()


def test_send_sizes_byte_for_byte(kavot):
    with Session(kavot) as s:
        pty = ready(s)
        for size in SIZES:
            data = os.urandom(size)
            local = "out-%d.bin" % size
            s.write_file(local, data)
            target = s.path("peer-%d.bin" % size)
            rep, rc = kavot_sends(s, pty, local, target)
            assert rc == 0, (size, rep)
            assert (rep["name"], rep["announced"]) == (local, size), rep
            s.wait_screen(lambda scr: last_row(scr) == "File transfer complete!", timeout=30)
            assert s.read_file(target) == data, size
        s.quit()


def test_odd_senders_are_understood(kavot):
    with Session(kavot) as s:
        pty = ready(s)
        data = os.urandom(3000)
        source = s.path("odd.bin")
        s.write_file(source, data)
        for n, opts in enumerate([("--zero-length",), ("--date",), ("--split", "5")]):
            local = "odd-%d.bin" % n
            rep, rc = kavot_receives(s, pty, local, source, *opts)
            assert rc == 0, (opts, rep)
            s.wait_screen(lambda scr: last_row(scr) == "File Transfer Complete", timeout=30)
            assert s.read_file(local) == data, opts
        s.quit()


def test_key_leaves_a_sender_stalled_inside_a_packet(kavot):
    with Session(kavot) as s:
        pty = ready(s)
        source = s.path("stall.bin")
        s.write_file(source, os.urandom(1000))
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
        assert len(s.read_file("stall.out")) == 510
        s.quit()


if __name__ == "__main__":
    sys.exit(run([test_receive_sizes_byte_for_byte, test_send_sizes_byte_for_byte,
                  test_odd_senders_are_understood,
                  test_key_leaves_a_sender_stalled_inside_a_packet], sys.argv))
