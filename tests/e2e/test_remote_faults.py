"""Faults a user meets at a remote PC: every way a connection breaks leaves
nothing held and VelkanR serving the next local PC; a reset connect, an error
notification while listening is off, a refused local PC that leaves, a password
with a NUL, datagrams from strangers, a connection that never says hello."""
import socket
import time
import unittest

import harness
import peer
import programs
from remote_fixture import (ACCEPT_REPLY, CONNECTED, FD_CLOSE_RESET, OFF, PORT_NO,
                            REFUSE_PASSWORD, WAITING, RemoteCase, hello, in_netns, reset_close)

MSG_SOCKET = 1026
VK_F12, SCAN_F12 = 0x7B, 0x58


class FaultTest(RemoteCase):

    running_ini = {"PortNo": "45551", "PassWord": ""}

    def setUp(self):
        super().setUp()
        self.wait_tip(WAITING)

    def tearDown(self):
        super().tearDown()
        self.close_program_boxes()

    def stranger(self, kind=socket.SOCK_DGRAM):
        """A socket on VelkanR's own PC (127.0.0.1): not the accepted peer."""
        return in_netns(self.desktop.netns, lambda: socket.socket(socket.AF_INET, kind))

    # -- the fault matrix: each end of a held connection releases everything

    def end_by_fin(self, local):
        local.close()

    def end_by_reset(self, local):
        local.tcp.shutdown(socket.SHUT_RD)  # wakes the stand-in's reader, sends nothing
        local.closed(timeout=5)
        reset_close(local.tcp)
        local.tcp = None

    def end_by_bye(self, local):
        local.bye()

    def end_by_six_bytes(self, local):
        local.send_udp(peer.key_record(0x43, 0x2E) + b"\0\0\0")

    def end_by_long_datagram(self, local):
        local.send_udp(bytes(range(256)) * 7)  # 1,792 bytes

    def test_every_end_releases_and_serves_again(self):
        for end in (self.end_by_fin, self.end_by_reset, self.end_by_bye, self.end_by_six_bytes,
                    self.end_by_long_datagram):
            with self.subTest(end.__name__):
                self.toggle_off_and_on()
                local = self.connect()
                self.hold_key_and_button(local)
                end(local)
                self.wait_nothing_held()
                self.assertNotIn((0x43, 0x2E, False), self.keys())
                self.wait_tip(WAITING)
                self.toggle_off_and_on()
                self.assert_serving()

    def test_datagrams_from_a_stranger_end_nothing(self):
        local = self.connect()
        self.wait_tip(CONNECTED)
        self.hold_key_and_button(local)
        stranger = self.stranger()
        target = (self.desktop.ip, PORT_NO)
        for record in (b"\0\0\0", peer.key_record(0x43, 0x2E) + b"\0\0\0", bytes(1500),
                       peer.key_record(0x41, 0x1E, up=True), peer.mouse_record(peer.LUP)):
            stranger.sendto(record, target)
        stranger.close()
        # the local's next record still arrives: the connection went on
        local.key(0x44, 0x20)
        self.wait_injected(lambda e: e.kind == "K" and e.vk == 0x44)
        self.assertEqual(self.tip(), CONNECTED)
        self.assertNotIn(0x43, [vk for vk, _, _ in self.keys()])
        self.assertEqual([(vk, up) for vk, _, up in self.keys()], [(0x41, False), (0x44, False)])
        local.bye()
        self.wait_nothing_held()
        self.toggle_off_and_on()
        self.assert_serving()

    # -- faults of the accept and of listening

    def test_reset_connect_keeps_listening_and_shows_nothing(self):
        for _ in range(3):
            sock = socket.create_connection((self.desktop.ip, PORT_NO + 1), timeout=5)
            reset_close(sock)
        time.sleep(0.5)
        self.assertEqual(self.desktop.boxes(), [])
        self.assertIn(PORT_NO + 1, self.listening_ports())
        self.assert_serving()

    def test_error_notification_while_off_keeps_listening_off(self):
        self.click_tray()
        self.wait_tip(OFF)
        self.wait_listening(PORT_NO + 1, present=False)
        self.desktop.post("VelkanR", MSG_SOCKET, 0x1234, FD_CLOSE_RESET)
        time.sleep(0.5)
        self.assertNotIn(PORT_NO + 1, self.listening_ports())
        self.assertEqual(self.tip(), OFF)
        self.click_tray()
        self.wait_tip(WAITING)
        self.assertEqual(self.desktop.boxes(), [])
        self.assert_serving()

    def test_refused_local_leaving_while_off_shows_off(self):
        self.start_remote(ini={"PortNo": "45551", "PassWord": "Secret"})
        try:
            local = self.local()
            self.assertEqual(hello(local, "wrong"), REFUSE_PASSWORD)
            self.desktop.close_box(self.wait_box("パスワード不一致", "warning"))
            self.click_tray()
            self.wait_tip(OFF)
            owner = self.desktop.wait_window("VelkanR")
            before = self.tray.mark()
            local.close()
            deadline = time.monotonic() + 5
            while not [r for r in self.tray.records(since=before) if r.owner == owner]:
                self.assertLess(time.monotonic(), deadline, "the end of the connection was not shown")
                time.sleep(0.05)
            time.sleep(0.3)
            self.assertEqual([r.tip for r in self.tray.records(since=before) if r.owner == owner][-1:],
                             [OFF])
            self.assertNotIn(PORT_NO + 1, self.listening_ports())
            self.click_tray()
            self.assert_serving("Secret")
        finally:
            self.stop_remote()

    def test_password_with_a_nul_is_refused(self):
        self.start_remote(ini={"PortNo": "45551", "PassWord": "Secret"})
        try:
            local = self.local()
            self.assertEqual(hello(local, b"Secret\0junk"), REFUSE_PASSWORD)
            self.desktop.close_box(self.wait_box("パスワード不一致", "warning"))
            self.assertEqual(hello(local, "Secret"), ACCEPT_REPLY)
        finally:
            self.stop_remote()
        self.start_remote(ini={"PortNo": "45551", "PassWord": ""})
        local = self.local()
        self.assertEqual(hello(local, b"\0"), REFUSE_PASSWORD)
        self.desktop.close_box(self.wait_box("パスワード不一致", "warning"))
        self.assertEqual(hello(local, ""), ACCEPT_REPLY)

    def test_connection_without_hello_loses_the_slot(self):
        idle = self.local()
        began = time.monotonic()
        second = self.local()
        self.assertTrue(second.closed(timeout=3))  # the slot is held meanwhile
        self.assertTrue(idle.closed(timeout=10))
        waited = time.monotonic() - began
        self.assertGreater(waited, 4)
        self.assertLess(waited, 8)
        self.assertIsNone(idle.reply(timeout=0))
        self.assert_serving()

    def test_idle_connection_then_the_real_velkan(self):
        idle = self.local()
        with harness.Desktop("vrfaultlocal") as local_pc:
            programs.install_velkan(local_pc)
            local_pc.write_ini("Velkan.ini", "config", {
                "PortNo": PORT_NO, "PassWord": "", "data0": 88, "etc0": 0,
                "ip1": self.desktop.ip, "Select": 12, "StartReChk": 0})
            local_tray = local_pc.tray()
            velkan = programs.start_velkan(local_pc, local_tray)
            self.assertTrue(idle.closed(timeout=10))
            self.probe.clear()
            local_pc.keys((VK_F12, SCAN_F12), (VK_F12, SCAN_F12, True))
            self.tray.wait_tip("と接続中】", timeout=15, owner_class="VelkanR")
            # Typing is mirrored once Velkan too has the reply.
            local_tray.wait_tip("【接続中】", timeout=15, owner_class="Velkan")
            local_pc.keys((0x41, 0x1E), (0x41, 0x1E, True))
            self.wait_injected(lambda e: e.kind == "K" and e.vk == 0x41 and e.up, timeout=10)
            local_pc.keys((VK_F12, SCAN_F12), (VK_F12, SCAN_F12, True))
            self.wait_tip(WAITING)
            local_pc.end_program(velkan, "Velkan", "Velkan")

    def test_garbage_is_no_hello(self):
        idle = self.local()
        for record in (peer.position_record(1, 1), b"\x80\0\0\0\0\0\0", b"x" * 6):
            idle.send_tcp(record)
            time.sleep(0.05)
        self.assertTrue(idle.closed(timeout=10))
        self.assert_serving()


if __name__ == "__main__":
    unittest.main()
