"""Velkan with several native remote PCs under Wine: twenty of them served with the
same records in the same order, one of them gone while the others are served, the
pointer placement of an edge trigger, a second trigger that only adds the PC
that was missing, and a PC that closed its connection coming back by itself,
refused when its password changed, and tried no more after the end."""
import socket
import struct
import time
import unittest

import harness
import peer
from local_fixture import (CONNECTED_TIP, MSG_SWITCH, READY_TIP, SWITCH_END, SWITCH_START,
                           WM_COMMAND, UdpTap, VelkanCase, data_events, ini_values,
                           key_datagrams, peer_ip)

VK_A, SCAN_A = 0x41, 0x1E
VK_F24, SCAN_F24 = 0x87, 0x76  # a key no program here acts on
IDM_EXIT = 40001
SO_RCVBUFFORCE = 33  # Linux: a receive buffer beyond rmem_max (we run as root)


def a_records(remote):
    """The KeyRecords of the A key a RemotePeer received."""
    return [d for d in key_datagrams(remote) if d[1] == VK_A]


class ManyRemotesTest(VelkanCase):

    def press_until_joined(self, joined):
        """Presses F24 until joined() holds: Velkan has handled the last acceptance.
        The hook hands keys to the sender at once, without waiting for the
        acceptances still queued for the window, so a key typed before one is
        handled does not reach that PC."""
        deadline = time.monotonic() + 20
        while True:
            self.desktop.keys((VK_F24, SCAN_F24), (VK_F24, SCAN_F24, True))
            time.sleep(0.2)
            if joined():
                return
            self.assertLess(time.monotonic(), deadline, "a PC never joined")

    def remotes_joined(self, *remotes):
        self.press_until_joined(lambda: all(any(d[1] == VK_F24 for d in key_datagrams(r))
                                            for r in remotes))

    def connect_twenty(self):
        """Velkan connected to twenty stand-ins whose datagrams all reach one tap."""
        tap = UdpTap(self.port_no)
        self.closers.append(tap.close)
        remotes = [self.remote(n, udp=False) for n in range(1, 21)]
        names = [peer_ip(n) for n in range(1, 21)]
        self.start_velkan(ini_values(self.port_no, names, Select=0x0C))
        self.connect(*remotes)
        self.press_until_joined(lambda: {to for to, data in tap.drain(settle=0.1)
                                         if len(data) == 3 and data[1] == VK_F24} >= set(names))
        tap.drain(settle=0.2)
        tap.received.clear()
        return tap, names

    def test_twenty_remote_pcs_get_every_record_in_the_same_order(self):
        tap, names = self.connect_twenty()

        self.desktop.keys((VK_A, SCAN_A), (VK_A, SCAN_A, True))
        self.desktop.mouse(0x8001, 16384, 16384)  # to (320, 256)
        records = [bytes([0x01, VK_A, SCAN_A]), bytes([0x41, VK_A, SCAN_A]),
                   b"\x80" + struct.pack("<hh", 320, 256)]
        got = list(tap.drain(settle=0.7))
        # The PCs are served in parallel: each gets every record in order, and
        # the Bye after the last of them.
        self.hotkey()
        self.wait_tip(READY_TIP)
        everything = tap.drain(settle=0.7)
        self.assertEqual(sorted(set(ip for ip, _ in everything)), sorted(names))
        for ip in names:
            self.assertEqual([data for to, data in everything if to == ip], records + [b"\0\0\0"],
                             "PC %s" % ip)
        self.assertEqual(len(got), len(records) * len(names))

    def test_a_mouse_burst_to_twenty_pcs_keeps_every_click_and_key_in_order(self):
        # Twenty sends per event fall behind a fast mouse under Wine: moves that
        # wait behind newer ones are skipped, but no click or key may be lost or
        # reordered, and the last move must reach every PC.
        tap, names = self.connect_twenty()
        tap.sock.setsockopt(socket.SOL_SOCKET, SO_RCVBUFFORCE, 64 << 20)

        # 800 moves at 4,000 per second along row 10, then a click, a key and a
        # last move, all while the queue is still full.
        self.desktop.ui.cmd("moveseq", 800, 250, 0, 10, 10, 800, 1)
        self.desktop.mouse(0x0002)
        self.desktop.mouse(0x0004)
        self.desktop.keys((VK_A, SCAN_A), (VK_A, SCAN_A, True))
        self.desktop.mouse(0x8001, 32768, 32768)  # to (640, 512)
        got = tap.drain(settle=1.5)

        per_pc = {ip: [data for to, data in got if to == ip] for ip in names}
        first = per_pc[names[0]]
        for ip in names[1:]:
            self.assertEqual(per_pc[ip], first, "PC %s got other records" % ip)
        others = [data for data in first if data[0] != 0x80]
        self.assertEqual([data[0] for data in others[:2]], [0x81, 0x82])
        self.assertEqual(others[2:], [bytes([0x01, VK_A, SCAN_A]), bytes([0x41, VK_A, SCAN_A])])
        moves = [struct.unpack("<hh", data[1:]) for data in first if data[0] == 0x80]
        self.assertEqual(moves[-1], (640, 512))
        burst = [x for x, y in moves[:-1]]
        self.assertEqual(burst, sorted(burst), "moves reordered")
        self.assertEqual(burst[-1], 809, "the burst's last move is missing")

    def test_a_pc_that_ended_leaves_and_costs_the_others_no_record(self):
        # Its port answers each datagram with port-unreachable: once its TCP
        # connection has closed it leaves the connection, and nothing more goes
        # to it, while every other PC gets every record. It is tried again in
        # the background, quietly, as nothing listens there.
        remotes = [self.remote(n) for n in range(1, 21)]
        self.start_velkan(ini_values(self.port_no, [peer_ip(n) for n in range(1, 21)], Select=0x0C))
        self.connect(*remotes)
        self.remotes_joined(*remotes)
        gone, staying = remotes[-1], remotes[:-1]
        gone.close()
        refused = peer.PortUnreachables(gone.ip, self.port_no)
        self.closers.append(refused.close)
        time.sleep(0.5)  # the TCP close handled

        presses = 100
        for _ in range(presses // 10):
            self.desktop.keys(*[(VK_A, SCAN_A, up) for _ in range(10) for up in (False, True)])
        records = [bytes([0x01, VK_A, SCAN_A]), bytes([0x41, VK_A, SCAN_A])] * presses
        deadline = time.monotonic() + 20
        for remote in staying:
            while len(a_records(remote)) < len(records) and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertEqual(a_records(remote), records, remote.ip)
        time.sleep(0.3)
        self.assertEqual(refused.count, 0, "records went to the PC that left")
        self.wait_tip(CONNECTED_TIP)
        self.assertEqual(self.desktop.boxes(), [], "a try of the PC that left showed a box")

    def test_edge_trigger_places_the_pointer_of_the_first_accepting_pc(self):
        first, second = self.remote(1), self.remote(2)
        self.start_velkan(ini_values(self.port_no, [peer_ip(1), peer_ip(2)], Select=0x0C))
        self.desktop.set_cursor(100, 333)
        # (wParam of the switch message, the PositionRecord of the first PC or None)
        cases = [(0x11, (1280, 333)), (0x10, (0, 333)), (0x21, (100, 1024)), (0x20, (100, 0)),
                 (0x00, None)]
        for edge, position in cases:
            with self.subTest(edge=edge):
                hellos = [len(first.hellos), len(second.hellos)]
                self.desktop.post("Velkan", MSG_SWITCH, edge, SWITCH_START)
                first.wait_hello(hellos[0] + 1, timeout=15)
                second.wait_hello(hellos[1] + 1, timeout=15)
                self.wait_tip(CONNECTED_TIP)
                time.sleep(0.7)  # time for a PositionRecord that should not come
                sent = []
                for remote in (first, second):
                    hello = remote.hellos[-1]
                    for event in data_events(remote, hello.conn):
                        if event.data != hello.raw:
                            sent.append((remote.ip, event.data))
                if position is None:
                    self.assertEqual(sent, [])
                else:
                    self.assertEqual(len(sent), 1, sent)
                    self.assertEqual(sent[0][1], b"\x01" + struct.pack("<hh", *position))
                self.desktop.post("Velkan", MSG_SWITCH, 0, SWITCH_END)
                self.wait_tip(READY_TIP)
                self.desktop.set_cursor(100, 333)


    def test_second_trigger_only_adds_the_missing_pc(self):
        first = self.remote(1)
        self.start_velkan(ini_values(self.port_no, [peer_ip(1), peer_ip(2)], Select=0x0C))
        self.connect(first)
        second = self.remote(2)  # comes up while the connection is active
        self.desktop.post("Velkan", MSG_SWITCH, 0, SWITCH_START)
        second.wait_hello(timeout=15)
        self.remotes_joined(second)
        self.assertEqual(len(first.hellos), 1, "the connected PC got a second hello")
        self.assertIn(first.hellos[0].conn, first.open_connections())
        self.desktop.keys((VK_A, SCAN_A), (VK_A, SCAN_A, True))
        for remote in (first, second):
            deadline = time.monotonic() + 5
            while len(a_records(remote)) < 2 and time.monotonic() < deadline:
                time.sleep(0.02)
            self.assertEqual(a_records(remote), [b"\x01\x41\x1e", b"\x41\x41\x1e"], remote.ip)

    def test_pc_that_closed_its_connection_comes_back_by_itself(self):
        first, second = self.remote(1), self.remote(2)
        self.start_velkan(ini_values(self.port_no, [peer_ip(1), peer_ip(2)], Select=0x0C))
        self.connect(first, second)
        self.remotes_joined(first, second)
        mark = self.tray.mark()
        key_a = [b"\x01\x41\x1e", b"\x41\x41\x1e"]
        self.desktop.keys((VK_A, SCAN_A), (VK_A, SCAN_A, True))
        first.wait_datagrams(2)
        first.drop()
        # Tried again without a trigger; its old UDP link gave way to a new one.
        first.wait_hello(2, timeout=15)
        self.press_until_joined(lambda: key_datagrams(first)[-1:] == [bytes([0x41, VK_F24, SCAN_F24])])
        self.assertEqual(len(second.hellos), 1)
        self.desktop.keys((VK_A, SCAN_A), (VK_A, SCAN_A, True))
        time.sleep(0.7)
        for remote in (first, second):
            self.assertEqual(a_records(remote), key_a * 2, remote.ip)
        old_link, new_link = first.udp_sources[0][1], first.udp_sources[-1][1]
        self.assertNotEqual(old_link, new_link)
        _, status, _ = self.open_status()
        lines = self.status_lines(status)
        self.close_status(status)
        # The stand-ins are older VelkanRs: in, without protection.
        self.assertEqual([line.split(":")[-1] for line in lines],
                         ["【○】接続中（暗号化なし）", "【○】接続中（暗号化なし）"])
        # The user is told by the notification area, once each way, not by a box.
        self.assertEqual(self.tray.balloons(mark),
                         [("【 127.0.0.2 】との接続が切れました", "Velkan", 2),
                          ("【 127.0.0.2 】と再接続しました", "Velkan", 1)])
        self.assertEqual(self.desktop.boxes(), [])
        self.wait_tip(CONNECTED_TIP)

    def test_five_of_twenty_pcs_restarting_while_keys_flow(self):
        remotes = [self.remote(n) for n in range(1, 21)]
        self.start_velkan(ini_values(self.port_no, [peer_ip(n) for n in range(1, 21)], Select=0x0C))
        self.connect(*remotes)
        self.remotes_joined(*remotes)
        staying = remotes[:15]
        mark = self.tray.mark()
        a10 = [(VK_A, SCAN_A, up) for _ in range(10) for up in (False, True)]
        self.desktop.keys(*a10)
        for remote in remotes[15:]:
            remote.close()  # their VelkanR ends
        self.desktop.keys(*a10)
        back = [self.remote(n) for n in range(16, 21)]
        self.desktop.keys(*a10)
        self.press_until_joined(lambda: all(any(d[1] == VK_F24 for d in key_datagrams(r)) for r in back))
        self.desktop.keys(*a10)
        records = [bytes([0x01, VK_A, SCAN_A]), bytes([0x41, VK_A, SCAN_A])] * 40
        for remote in staying:
            harness.until(lambda: len(a_records(remote)) >= len(records), "%s got every A" % remote.ip,
                          timeout=20)
            self.assertEqual(a_records(remote), records, remote.ip)
        everything = key_datagrams(staying[0])
        for remote in back:
            # The last burst reaches a rejoined PC too; it may come after the others'.
            harness.until(lambda: key_datagrams(remote)[-2 * 10:] == records[-2 * 10:],
                          "%s never got the last A" % remote.ip, timeout=20)
            got = key_datagrams(remote)
            # From its join on it gets what the others get: a tail of their records,
            # every press with its release.
            self.assertTrue(got and everything[-len(got):] == got, remote.ip)
        balloons = [b[0] for b in self.tray.balloons(mark)]
        for n in range(16, 21):
            self.assertEqual(balloons.count("【 %s 】との接続が切れました" % peer_ip(n)), 1)
            self.assertEqual(balloons.count("【 %s 】と再接続しました" % peer_ip(n)), 1)

    def test_a_pc_back_with_another_password_is_refused_once_and_tried_no_more(self):
        first, second = self.remote(1), self.remote(2)
        self.start_velkan(ini_values(self.port_no, [peer_ip(1), peer_ip(2)], Select=0x0C))
        self.connect(first, second)
        self.remotes_joined(first, second)
        mark = self.tray.mark()
        first.reply = peer.refuse(b"PW")
        first.drop()
        first.wait_hello(2, timeout=15)
        time.sleep(3.0)  # more than the longest interval between tries
        self.assertEqual(len(first.hellos), 2, "tried again after a refusal")
        self.assertEqual(self.tray.balloons(mark),
                         [("【 127.0.0.2 】との接続が切れました", "Velkan", 2),
                          ("パスワード不一致により、【 127.0.0.2 】から接続を拒否されました", "Velkan", 2)])
        self.assertEqual(self.desktop.boxes(), [])
        _, status, _ = self.open_status()
        lines = self.status_lines(status)
        self.close_status(status)
        self.assertEqual([line.split(":")[-1] for line in lines], ["【○】拒否", "【○】接続中（暗号化なし）"])
        # Its slot is freed, and the others go on.
        self.assertEqual(first.open_connections(), [])
        self.desktop.keys((VK_A, SCAN_A), (VK_A, SCAN_A, True))
        harness.until(lambda: len(a_records(second)) == 2, "the other PC got the key")
        self.wait_tip(CONNECTED_TIP)

    def test_the_hotkey_and_the_exit_end_the_tries(self):
        for end in ("hotkey", "exit"):
            with self.subTest(end=end):
                try:
                    first, second = self.remote(1), self.remote(2)
                    velkan = self.start_velkan(ini_values(self.port_no, [peer_ip(1), peer_ip(2)],
                                                          Select=0x0C))
                    self.connect(first, second)
                    self.remotes_joined(first, second)
                    first.close()  # nothing listens there: each try fails
                    time.sleep(1.0)
                    _, status, _ = self.open_status()
                    lines = self.status_lines(status)
                    self.close_status(status)
                    self.assertEqual(lines[0].split(":")[-1], "【○】再接続中")
                    if end == "hotkey":
                        self.hotkey()
                        self.wait_tip(READY_TIP)
                    else:
                        self.desktop.post("Velkan", WM_COMMAND, IDM_EXIT, 0)
                        self.assertEqual(velkan.wait(20), 0)
                    back = self.remote(1)  # the PC is back, too late
                    time.sleep(3.0)
                    self.assertEqual(back.tcp_events, [], "tried after the end")
                finally:
                    self.stop_velkan()
                    for close in reversed(self.closers):
                        close()
                    self.closers = []


if __name__ == "__main__":
    unittest.main()
