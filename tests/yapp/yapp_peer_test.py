#!/usr/bin/env python3
"""Self-check of the YAPP peer: its packets equal the wire format's own
examples byte for byte, and its two sides move files between each other
over TCP and over a pty, also when misbehaving."""

import argparse
import json
import os
import random
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import yapp_peer  # noqa: E402

PEER = os.path.join(HERE, "yapp_peer.py")


class PacketBytes(unittest.TestCase):
    def test_header_of_a_600_byte_log_txt(self):
        self.assertEqual(yapp_peer.header(b"LOG.TXT", 600),
                         bytes([0x01, 0x0F]) + b"LOG.TXT\x00   600\x00")

    def test_header_of_ab_512(self):
        self.assertEqual(yapp_peer.header(b"AB", 512),
                         bytes([0x01, 0x0A, 0x41, 0x42, 0x00, 0x20, 0x20, 0x20,
                                0x35, 0x31, 0x32, 0x00]))

    def test_600_bytes_go_in_packets_of_255_255_90(self):
        packets = yapp_peer.data_packets(bytes(600))
        self.assertEqual([(p[0], p[1], len(p) - 2) for p in packets],
                         [(0x02, 255, 255), (0x02, 255, 255), (0x02, 90, 90)])

    def test_a_256_byte_packet_has_length_byte_0(self):
        packets = yapp_peer.data_packets(bytes(range(256)) * 2, 256)
        self.assertEqual([p[1] for p in packets], [0, 0])
        self.assertEqual(packets[0][2:], bytes(range(256)))

    def test_zero_length_header_carries_256_bytes(self):
        h = yapp_peer.header(b"AB", 512, zero_length=True)
        self.assertEqual((h[0], h[1], len(h)), (0x01, 0x00, 258))
        self.assertEqual(yapp_peer.parse_header_fields(h[2:]), (b"AB", 512))

    def test_date_field_follows_the_size(self):
        h = yapp_peer.header(b"AB", 512, date=b"5A2B3C4D")
        self.assertEqual(h[2:], b"AB\x00   512\x005A2B3C4D\x00")
        self.assertEqual(h[1], len(h) - 2)

    def test_cancel_is_eight_fixed_bytes(self):
        self.assertEqual(yapp_peer.CANCEL.hex(" "), "18 06 41 62 6f 72 74 0d")

    def test_size_text(self):
        for text, size in [(b"   512\x00", 512), (b"+7", 7), (b"-3", -3),
                           (b" \t\r12abc", 12), (b"1234\x005A2B3C4D\x00", 1234),
                           (b"", 0), (b"x1", 0), (b"1000000", 1000000)]:
            self.assertEqual(yapp_peer.parse_size(text), size, text)

    def test_name_without_00h_takes_the_whole_header(self):
        self.assertEqual(yapp_peer.parse_header_fields(b"ABC"), (b"ABC", 0))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run_pair(tmp, data, send_opts=(), recv_opts=(), send_expect="complete",
             recv_expect="complete", timeout=20):
    """Receiver listens, sender connects; returns both reports and the file."""
    src = os.path.join(tmp, "in.bin")
    dst = os.path.join(tmp, "out.bin")
    with open(src, "wb") as f:
        f.write(data)
    port = free_port()
    receiver = subprocess.Popen(
        [sys.executable, PEER, "--listen", "127.0.0.1:%d" % port,
         "receive", dst, "--timeout", "5", "--expect", recv_expect, *recv_opts],
        stdout=subprocess.PIPE, text=True)
    try:
        sender = subprocess.run(
            [sys.executable, PEER, "--tcp", "127.0.0.1:%d" % port,
             "send", src, "--timeout", "5", "--expect", send_expect, *send_opts],
            stdout=subprocess.PIPE, text=True, timeout=timeout)
        out, _ = receiver.communicate(timeout=timeout)
    finally:
        if receiver.poll() is None:
            receiver.kill()
            receiver.wait()
    received = None
    if os.path.exists(dst):
        with open(dst, "rb") as f:
            received = f.read()
    return (json.loads(sender.stdout), sender.returncode,
            json.loads(out), receiver.returncode, received)


class PeerToPeer(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def test_sizes_byte_for_byte(self):
        rng = random.Random(7)
        for size in [0, 1, 255, 256, 257, 65536]:
            data = bytes(rng.getrandbits(8) for _ in range(size))
            for opts in [(), ("--zero-length",), ("--date",), ("--split", "3")]:
                with self.subTest(size=size, opts=opts):
                    s, src, r, rrc, got = run_pair(self.tmp.name, data, opts)
                    self.assertEqual((src, rrc), (0, 0), (s, r))
                    self.assertEqual(got, data)
                    self.assertEqual((r["announced"], r["name"]), (size, "in.bin"))
                    if "--zero-length" in opts and size:
                        self.assertEqual(r["largest_packet"], min(size, 256))

    def test_wrong_announced_size_is_carried_as_told(self):
        s, _, r, _, got = run_pair(self.tmp.name, b"x" * 300, ("--announce", "1000"))
        self.assertEqual((r["announced"], r["received"]), (1000, 300))

    def test_cancels_reach_the_other_side(self):
        data = bytes(2000)
        s, src, r, rrc, _ = run_pair(self.tmp.name, data, ("--cancel-after", "510"), (),
                                     "cancelled", "remote-cancel")
        self.assertEqual((s["sent"], r["at"], r["cancel_ok"]), (510, "data", True))
        # A receiver's cancel is noticed by the sender only at end-of-file.
        s, src, r, rrc, _ = run_pair(self.tmp.name, data, (), ("--cancel-after", "300"),
                                     "remote-cancel", "cancelled")
        self.assertEqual((src, rrc), (0, 0), (s, r))
        self.assertEqual((r["received"], s["at"], s["cancel_ok"]), (510, "ack-end-of-file", True))

    def test_stalled_sender_is_reported(self):
        # The sender gives up first; the receiver then sees the line close.
        s, src, r, rrc, _ = run_pair(self.tmp.name, bytes(10), ("--stall", "header", "--timeout", "1"),
                                     (), "stalled", "hangup")
        self.assertEqual((src, rrc), (0, 0), (s, r))


class OverAPty(unittest.TestCase):
    def test_send_through_a_pty_slave(self):
        master, slave = os.openpty()
        path = os.ttyname(slave)
        data = bytes(random.Random(1).getrandbits(8) for _ in range(5000))
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "DATA.BIN")
            dst = os.path.join(tmp, "copy.bin")
            with open(src, "wb") as f:
                f.write(data)
            line = yapp_peer.Line(fd=master)
            args = argparse.Namespace(timeout=10, split=None, silent=False, stall=None,
                                      cancel_after=None, file=dst)
            result = {}
            t = threading.Thread(target=lambda: result.update(yapp_peer.run_receive(line, args)))
            t.start()
            sender = subprocess.run([sys.executable, PEER, "--pty", path, "send", src],
                                    stdout=subprocess.PIPE, text=True, timeout=20)
            t.join(20)
            os.close(slave)
            os.close(master)
            self.assertEqual(sender.returncode, 0, sender.stdout)
            self.assertEqual(result["name"], "DATA.BIN")
            with open(dst, "rb") as f:
                self.assertEqual(f.read(), data)


if __name__ == "__main__":
    unittest.main()
