"""Hostile peers against VelkanR: bursts of connects ended with a FIN or a reset,
a thousand connections open at once, half-open ones, random TCP payloads and
datagrams, two thousand wrong passwords. After each batch VelkanR is alive, its
tray shows waiting, no box is left, and a proper handshake and a key work."""
import random
import resource
import select
import socket
import time
import unittest

import peer
from remote_batches import (HARMLESS_KEYS, connection_cycles, random_datagrams,
                            random_tcp_payloads)
from remote_fixture import (CONNECTED, PORT_NO, REFUSE_PASSWORD, RemoteCase, held, in_netns,
                            reset_close)
from remote_silent import SilentLocal

PASSWORD = "Secret"


def setUpModule():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < 4096:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(4096, hard), hard))


class HostileTest(RemoteCase):

    running_ini = {"PortNo": "45551", "PassWord": PASSWORD}

    def setUp(self):
        super().setUp()
        self.random = random.Random(self.id())

    def tearDown(self):
        super().tearDown()
        self.close_program_boxes()

    def after_batch(self):
        self.wait_no_connections()
        self.assert_serving(PASSWORD)

    def connect_raw(self):
        return socket.create_connection((self.desktop.ip, PORT_NO + 1), timeout=10)

    def test_connect_bursts_with_fin_and_with_reset(self):
        for close in (socket.socket.close, reset_close):
            with self.subTest(close.__name__):
                for _ in range(1000):
                    close(self.connect_raw())
                self.after_batch()

    def test_connect_bursts_leave_an_accepted_connection_alone(self):
        local = self.connect(PASSWORD)
        self.wait_tip(CONNECTED)
        for close in (socket.socket.close, reset_close):
            for _ in range(500):
                close(self.connect_raw())
        time.sleep(1)
        self.probe.clear()
        local.key(0x41, 0x1E)
        local.key(0x41, 0x1E, up=True)
        self.wait_injected(lambda e: e.kind == "K" and e.vk == 0x41 and e.up)
        self.assertEqual(self.tip(), CONNECTED)
        self.assertFalse(local.closed(timeout=0))
        local.close()
        self.after_batch()

    def test_thousand_connections_open_at_once(self):
        socks = [self.connect_raw() for _ in range(1000)]
        try:
            # all but the one VelkanR holds are closed at once, without a word
            deadline = time.monotonic() + 30
            open_ones = list(socks)
            while len(open_ones) > 1 and time.monotonic() < deadline:
                readable, _, _ = select.select(open_ones, [], [], 0.5)
                for sock in readable:
                    try:
                        self.assertEqual(sock.recv(16), b"")
                    except ConnectionResetError:
                        pass
                    open_ones.remove(sock)
            self.assertEqual(len(open_ones), 1)
            self.assertEqual(len(self.open_connections()), 1)
            # and the held one, which never says hello, loses the slot
            readable, _, _ = select.select(open_ones, [], [], 15)
            self.assertEqual(readable, open_ones)
        finally:
            for sock in socks:
                sock.close()
        self.after_batch()

    def test_half_open_connections(self):
        # half-closed before a hello: the end of the connection
        for _ in range(20):
            sock = self.connect_raw()
            sock.shutdown(socket.SHUT_WR)
            self.assertEqual(sock.recv(16), b"")
            sock.close()
        # half-closed right after a wrong hello: refused, then ended
        sock = self.connect_raw()
        sock.sendall(peer.hello_record("LOCALPC", "wrong"))
        self.assertEqual(sock.recv(16), REFUSE_PASSWORD)
        sock.shutdown(socket.SHUT_WR)
        self.assertEqual(sock.recv(16), b"")
        sock.close()
        self.desktop.close_box(self.wait_box("パスワード不一致", "warning"))
        # a peer that vanishes after its connect (no FIN, no RST, no hello): the
        # slot is held for a moment, then freed
        silent = SilentLocal(self.desktop, "half%d" % (id(self) % 10000))
        vanished = None
        try:
            vanished = in_netns(silent.name, lambda: socket.create_connection(
                (silent.remote_ip, PORT_NO + 1), timeout=10))
            silent.drop_everything()
            refused = self.local()
            self.assertTrue(refused.closed(timeout=3))
            self.wait_no_connections(timeout=15)
        finally:
            if vanished is not None:
                vanished.close()
            silent.close()
        self.after_batch()

    def test_random_tcp_payloads(self):
        random_tcp_payloads((self.desktop.ip, PORT_NO + 1), self.random)
        boxes = self.program_boxes()
        self.assertLessEqual(len(boxes), 1, boxes)
        for box in boxes:
            self.desktop.close_box(box)
        self.after_batch()

    def test_random_datagrams(self):
        local = self.connect(PASSWORD)
        self.wait_tip(CONNECTED)
        self.settle()
        self.probe.clear()
        stranger = in_netns(self.desktop.netns,
                            lambda: socket.socket(socket.AF_INET, socket.SOCK_DGRAM))
        random_datagrams(stranger, local, (self.desktop.ip, PORT_NO), self.random)
        stranger.close()
        # The flood drains first: on a busy machine the worker lags it, and a
        # full receive buffer would drop the key below, as any datagram.
        self.settle(quiet=0.5, timeout=60)
        local.key(0x41, 0x1E)  # still connected: A arrives
        self.wait_injected(lambda e: e.kind == "K" and e.vk == 0x41, timeout=30)
        self.assertEqual(self.tip(), CONNECTED)
        # the stranger's bytes injected nothing: every key seen is the peer's
        self.assertTrue({e.vk for e in self.injected() if e.kind == "K"}
                        <= set(HARMLESS_KEYS) | {0x41})
        local.send_udp(self.random.randbytes(self.random.randint(6, 2000)))  # the peer ends it
        self.wait_nothing_held_since_clear()
        self.after_batch()

    def wait_nothing_held_since_clear(self, timeout=30):
        deadline = time.monotonic() + timeout
        while held(self.injected()) != (set(), set()):
            if time.monotonic() > deadline:
                self.fail("still held: %s" % (held(self.injected()),))
            time.sleep(0.1)

    def test_two_thousand_wrong_passwords(self):
        local = self.local()
        for i in range(2000):
            local.hello(name="LOCALPC", password="wrong%d" % i)
            self.assertEqual(local.reply(timeout=10), REFUSE_PASSWORD, i)
        self.assertTrue(self.remote.alive())
        boxes = self.program_boxes()
        self.assertEqual(len(boxes), 1, boxes)
        self.assertEqual(boxes[0].text, "[ LOCALPC ] からの接続をパスワード不一致で拒否しました")
        # the box works, and the right password is still taken on the same connection
        self.desktop.close_box(boxes[0])
        self.assertEqual(peer.parse_reply(local.reply(timeout=0.1)), None)
        local.hello(name="LOCALPC", password=PASSWORD)
        self.assertTrue(peer.parse_reply(local.reply(timeout=10)).accepted)
        local.close()
        # with the box closed, the next refusal opens one again
        other = self.local()
        self.assertEqual(other.handshake(password="wrong").raw, REFUSE_PASSWORD)
        self.desktop.close_box(self.wait_box("パスワード不一致", "warning"))
        other.close()
        self.after_batch()

    def test_no_growth_over_connection_cycles(self):
        def cycles(count):
            connection_cycles(self.desktop.ip, PORT_NO, PASSWORD, count)
            self.wait_no_connections()
            self.wait_listening(PORT_NO, udp=True, present=False)
            time.sleep(0.5)

        cycles(30)  # warm
        before = self.resources()
        cycles(300)
        after = self.resources()
        self.assertLessEqual(after[1], before[1] + 5, (before, after))
        self.assertLess(after[0], before[0] + 4 * 1024 * 1024, (before, after))
        self.after_batch()


if __name__ == "__main__":
    unittest.main()
