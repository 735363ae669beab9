"""VelkanR's handshake: the password check and both refusals, one connection at a
time, the lock keys, the PositionRecord."""
import time
import unittest

from peer import key_record, position_record
from remote_fixture import (ACCEPT_REPLY, CAPS, COLOUR_CONNECTED, CONNECTED, NUM, PORT_NO,
                            REFUSE_PASSWORD, REFUSE_UDP, SCROLL, WAITING, RemoteCase, hello,
                            send_tcp)


class HandshakeTest(RemoteCase):

    def setUp(self):
        super().setUp()
        self.start_remote(ini={"PortNo": "45551", "PassWord": "Secret"})
        self.wait_tip(WAITING)
        self.settle()
        self.probe.clear()

    def tearDown(self):
        super().tearDown()
        self.stop_remote()

    def test_right_password_is_accepted(self):
        local = self.local()
        self.assertNotIn(PORT_NO, self.listening_ports(udp=True))
        self.assertEqual(hello(local, "Secret", name="LAB-PC-07"), ACCEPT_REPLY)
        record = self.wait_tip("【 LAB-PC-07 と接続中】VelkanR Ver.2.02")
        self.assertEqual(record.colour, COLOUR_CONNECTED)
        self.wait_listening(PORT_NO, udp=True)
        local.close()
        self.wait_tip(WAITING)
        self.wait_listening(PORT_NO, udp=True, present=False)

    def test_wrong_password_is_refused_then_the_right_one_accepted(self):
        local = self.local()
        self.assertEqual(hello(local, "secret", name="LAB-PC-07"), REFUSE_PASSWORD)
        box = self.wait_box("からの接続をパスワード不一致で拒否しました", "warning")
        self.assertEqual(box.text, "[ LAB-PC-07 ] からの接続をパスワード不一致で拒否しました")
        self.assertEqual(hello(local, ""), REFUSE_PASSWORD)  # the connection stays open
        # the same connection, while the box is still up
        self.assertEqual(hello(local, "Secret", name="LAB-PC-07"), ACCEPT_REPLY)
        self.wait_tip("【 LAB-PC-07 と接続中】VelkanR Ver.2.02")
        for box in self.desktop.boxes():
            self.desktop.close_box(box)

    def test_second_local_program_is_closed_at_once(self):
        first = self.connect("Secret")
        second = self.local()
        self.assertTrue(second.closed(timeout=5))
        self.assertIsNone(second.reply(timeout=0.2))
        # the held connection goes on
        first.send_udp(key_record(0x41, 0x1E))
        self.wait_injected(lambda e: e.kind == "K" and e.vk == 0x41)
        self.assertEqual(self.tip(), CONNECTED)

    def test_taken_udp_port_is_refused_with_its_number(self):
        blocker = self.hold_port(PORT_NO, udp=True)
        local = self.local()
        self.assertEqual(hello(local, "Secret"), REFUSE_UDP)
        box = self.wait_box("UDPのポート番号", "error")
        self.assertEqual(box.text, "UDPのポート番号[ 45551 ]がすでに使用済みです")
        self.desktop.close_box(box)
        self.assertEqual(self.tip(), WAITING)
        blocker.kill()
        blocker.wait()
        self.assertEqual(hello(local, "Secret"), ACCEPT_REPLY)

    def test_lock_keys_follow_the_sender_numlock_stays(self):
        # A program started after the desktop sees every lock key off.
        local = self.connect("Secret", flags=NUM)
        time.sleep(0.3)
        self.assertEqual(self.keys(), [])
        local.close()
        self.wait_tip(WAITING)
        self.settle()
        self.probe.clear()

        self.connect("Secret", flags=CAPS | SCROLL | NUM)
        self.wait_injected(lambda e: e.kind == "K" and e.vk == 0x91 and e.up)
        self.assertEqual(self.keys(), [(0x10, 0x2A, False), (0xF0, 0x3A, False), (0xF0, 0x3A, True),
                                       (0x10, 0x2A, True), (0x91, 0x46, False), (0x91, 0x46, True)])
        self.assertTrue(all(e.injected for e in self.injected()))

    def test_position_record_only_after_acceptance(self):
        self.desktop.set_cursor(5, 7)
        local = self.local()
        send_tcp(local, position_record(640, 512))
        time.sleep(0.3)
        self.assertEqual(self.desktop.cursor(), (5, 7))
        self.assertEqual(hello(local, "Secret", width=1920, height=1080), ACCEPT_REPLY)
        send_tcp(local, position_record(1919, 0))
        self._wait_cursor((1279, 0))
        send_tcp(local, position_record(960, 540))
        self._wait_cursor((640, 512))

    def _wait_cursor(self, expected, timeout=5):
        deadline = time.monotonic() + timeout
        while self.desktop.cursor() != expected:
            if time.monotonic() > deadline:
                self.fail("cursor at %s, expected %s" % (self.desktop.cursor(), expected))
            time.sleep(0.02)


if __name__ == "__main__":
    unittest.main()
