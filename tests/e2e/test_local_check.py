"""Velkan's availability check under Wine: the please-wait dialog, the status
dialog's list for an answering, a refusing and a silent remote PC, a name whose
first address does not answer, the re-check that reports a remote PC which
stopped answering, and the boxes of a second trigger while a PC stays connected."""
import time
import unittest

import harness
import peer
from local_fixture import (CONNECTED_TIP, MSG_SWITCH, READY_TIP, SWITCH_START,
                           WM_COMMAND, WM_NULL, WM_QUERYENDSESSION, VelkanCase, ini_values,
                           key_datagrams, peer_ip, release_sequences)

IDM_RECHECK = 40014
IDM_EXIT = 40001
NO_ANSWER = "【 127.0.0.3 】から応答がありません"


def status_line(number, name, reachable):
    return "%3d:%-25s:【%s】" % (number, name, "○" if reachable else "×")


class CheckTest(VelkanCase):

    # vkpc-second: a silent address first (a VPN adapter's), the remote PC's second.
    hosts = {"vkpc-gone": peer_ip(2), "vkpc-second": [peer_ip(5), peer_ip(4)],
             "vkpc-also-gone": peer_ip(6)}

    def test_status_marks_answering_refusing_and_silent_pcs(self):
        answering = self.remote(1)
        self.silent(3)  # 127.0.0.4; nothing listens on 127.0.0.3, which refuses
        names = [peer_ip(1), peer_ip(2), peer_ip(3)]
        self.start_velkan(ini_values(self.port_no, names, Select=0x0C))
        wait, status, with_silent = self.open_status()
        self.assertIsNotNone(wait, "no please-wait dialog")
        self.assertEqual(self.status_lines(status),
                         [status_line(1, names[0], True), status_line(2, names[1], False),
                          status_line(3, names[2], False)])
        self.assert_no_box()
        # The probe: a bare connect, closed again about 100 ms later.
        connect = answering.wait_event("connect")
        close = answering.wait_event("close")
        self.assertEqual([e.kind for e in answering.tcp_events], ["connect", "close"])
        self.assertGreaterEqual((close.t_ns - connect.t_ns) / 1e6, 90)

        # A second opening shows the same marks at once, without a check.
        self.close_status(status)
        wait, status, _ = self.open_status()
        self.assertIsNone(wait)
        self.assertEqual(self.status_lines(status)[0], status_line(1, names[0], True))
        self.assertEqual(len(answering.tcp_events), 2)
        self.close_status(status)

        # Without the silent PC the check ends as soon as the refusal is in: the
        # silent one costs the 2 s connect time-out.
        self.stop_velkan()
        self.start_velkan(ini_values(self.port_no, names[:2], Select=0x0C))
        wait, status, without_silent = self.open_status()
        self.assertIsNotNone(wait)
        self.assertEqual(self.status_lines(status),
                         [status_line(1, names[0], True), status_line(2, names[1], False)])
        self.close_status(status)
        self.assertGreater(with_silent - without_silent, 1.7)
        self.assertLess(with_silent - without_silent, 3.0)

    def test_a_name_whose_first_address_is_silent_is_found_and_connected_at_its_second(self):
        answering = self.remote(4)
        silent = self.silent(5)
        names = ["vkpc-second"]
        self.start_velkan(ini_values(self.port_no, names, Select=0x0C))
        wait, status, seconds = self.open_status()
        self.assertIsNotNone(wait)
        self.assertEqual(self.status_lines(status), [status_line(1, names[0], True)])
        self.assertGreater(seconds, 1.7, "the silent address was not tried first")
        self.close_status(status)
        # Switching on checks again, then connects and sends where the check was answered.
        self.connect(answering)
        self.press(0x41, 0x1E)
        answering.wait_datagrams(2)
        self.assertEqual(key_datagrams(answering), [b"\x01\x41\x1e", b"\x41\x41\x1e"])
        self.assertEqual(silent.swallowed, 0)
        self.assertEqual([e.kind for e in answering.tcp_events][:4], ["connect", "close"] * 2)
        self.assertEqual(len(answering.hellos), 1)

    def start_with_a_pc_that_stops(self):
        """StartReChk 1: the check at start-up finds both PCs, then the second
        stops answering. Returns both."""
        staying, stopping = self.remote(1), self.remote(2)
        self.start_velkan(ini_values(self.port_no, [peer_ip(1), peer_ip(2)], Select=0x0C,
                                     StartReChk=1), wait_ready=False)
        # The check at start-up, with its dialog, finds both.
        for remote in (staying, stopping):
            remote.wait_event("close", timeout=15)
        self.hwnd = self.desktop.wait_window("Velkan", "Velkan", timeout=30)
        self.desktop.send("Velkan", 0, 0, 0)
        stopping.close()
        return staying, stopping

    def connects(self, remote):
        return sum(e.kind == "connect" for e in remote.tcp_events)

    def test_recheck_reports_a_pc_that_stopped_answering(self):
        staying, stopping = self.start_with_a_pc_that_stops()
        self.hotkey()
        self.expect_box(NO_ANSWER)
        staying.wait_hello(timeout=15)
        self.wait_tip(CONNECTED_TIP)
        self.assertEqual(stopping.hellos, [])
        self.press(0x41, 0x1E)
        deadline = time.monotonic() + 5
        while len(key_datagrams(staying)) < 2 and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual(key_datagrams(staying), [b"\x01\x41\x1e", b"\x41\x41\x1e"])
        # The re-check connected again only to the PCs found at start-up.
        self.assertEqual([e.kind for e in staying.tcp_events][:4], ["connect", "close"] * 2)


    def test_press_while_the_recheck_box_is_open_ends_the_attempt(self):
        staying, _ = self.start_with_a_pc_that_stops()
        self.hotkey()
        box = self.desktop.wait_box("Velkan", NO_ANSWER)
        self.probe.clear()
        self.hotkey()  # handled inside the box's message loop: the end
        self.probe.wait_for(lambda e: e.kind == "M" and e.msg == 0x0202 and e.extra == 0)
        self.desktop.close_box(box)
        self.desktop.send("Velkan", WM_NULL, 0, 0)  # the start has come back from the box
        time.sleep(1.0)
        self.assertEqual(self.connects(staying), 2, "connected after the end")  # the two checks
        self.assertEqual(staying.hellos, [])
        self.assertEqual(self.tip(), READY_TIP)
        # The library was told: one press is a new start.
        self.connect(staying)

    def test_exit_while_the_recheck_box_is_open_connects_nobody(self):
        for how, message, wparam in (("post", WM_COMMAND, IDM_EXIT),
                                     ("send", WM_QUERYENDSESSION, 0)):
            with self.subTest(message=message):
                try:
                    staying, _ = self.start_with_a_pc_that_stops()
                    velkan = self.velkan
                    self.hotkey()
                    self.desktop.wait_box("Velkan", NO_ANSWER)
                    if how == "post":
                        self.desktop.post("Velkan", message, wparam, 0)
                    else:
                        self.assertEqual(self.desktop.send("Velkan", message, wparam, 0), 1)
                    self.assertEqual(velkan.wait(20), 0)
                    time.sleep(0.5)
                    self.assertEqual(self.connects(staying), 2, "connected after the teardown")
                    self.assertTrue(self.icon_deleted())
                finally:
                    self.stop_velkan()
                    for close in reversed(self.closers):
                        close()
                    self.closers = []

    def test_exit_while_a_connect_failure_box_is_open_connects_nobody(self):
        # The re-check's box gives the time to take the second PC's name away, so
        # that its connect fails with a box of its own; the program ends while
        # that box is open, and the third PC, next in the loop, is not connected.
        stopping, _, staying = self.remote(3), self.remote(2), self.remote(1)
        hosts = self.desktop.hosts_file.read_text()
        self.closers.append(lambda: self.desktop.hosts_file.write_text(hosts))
        velkan = self.start_velkan(ini_values(self.port_no, [peer_ip(3), "vkpc-gone", peer_ip(1)],
                                              Select=0x0C, StartReChk=1), wait_ready=False)
        staying.wait_event("close", timeout=15)
        self.hwnd = self.desktop.wait_window("Velkan", "Velkan", timeout=30)
        self.desktop.send("Velkan", WM_NULL, 0, 0)
        stopping.close()
        self.hotkey()
        box = self.desktop.wait_box("Velkan", "【 127.0.0.4 】から応答がありません")
        # Written in place: the desktop sees the same file.
        self.desktop.hosts_file.write_text(
            "".join(line for line in hosts.splitlines(True) if "vkpc-gone" not in line))
        self.desktop.close_box(box)
        self.desktop.wait_box("Velkan", "【 vkpc-gone 】がネットワーク上に見つかりませんでした")
        self.desktop.post("Velkan", WM_COMMAND, IDM_EXIT, 0)
        self.assertEqual(velkan.wait(20), 0)
        time.sleep(0.5)
        self.assertEqual(self.connects(staying), 2, "connected after the teardown")

    def test_connect_failure_boxes_during_a_connection_cost_the_connected_pc_no_key(self):
        # A second trigger while connected: the re-check's box for the PC that
        # stopped answering gives the time to take the names of two PCs away
        # (they left the connection and refused to come back, so only a trigger
        # tries them again), so that their new connects fail with a box each,
        # one after the other. The connected PC gets every key typed all the while.
        stopping, gone = self.remote(3), self.remote(2)
        also_gone, staying = self.remote(6), self.remote(1)
        hosts = self.desktop.hosts_file.read_text()
        self.closers.append(lambda: self.desktop.hosts_file.write_text(hosts))
        names = [peer_ip(3), "vkpc-gone", "vkpc-also-gone", peer_ip(1)]
        self.start_velkan(ini_values(self.port_no, names, Select=0x0C, StartReChk=1))
        self.connect(stopping, gone, also_gone, staying)
        a = [(0x41, 0x1E, up) for _ in range(10) for up in (False, True)]

        def typed(count):
            deadline = time.monotonic() + 10
            while len([d for d in key_datagrams(staying) if d[1] == 0x41]) < count:
                self.assertLess(time.monotonic(), deadline, "the connected PC missed keys")
                time.sleep(0.05)
        # The hook hands keys over at once, the acceptances come through the window.
        deadline = time.monotonic() + 20
        while not all(key_datagrams(r) for r in (stopping, gone, also_gone, staying)):
            self.assertLess(time.monotonic(), deadline, "a PC never joined")
            self.desktop.keys((0x87, 0x76), (0x87, 0x76, True))
            time.sleep(0.2)
        mark = self.tray.mark()
        for remote in (gone, also_gone):
            remote.reply = peer.refuse(b"PW")
            remote.drop()
            remote.wait_hello(2, timeout=15)
        harness.until(lambda: len(self.tray.balloons(mark)) == 4, "the refusals told", timeout=10)
        stopping.close()
        time.sleep(0.5)
        self.desktop.post("Velkan", MSG_SWITCH, 0, SWITCH_START)
        box = self.desktop.wait_box("Velkan", "【 127.0.0.4 】から応答がありません")
        self.desktop.hosts_file.write_text(
            "".join(line for line in hosts.splitlines(True) if "gone" not in line))
        self.desktop.keys(*a)
        typed(20)
        self.desktop.close_box(box)
        for count, name in ((40, "vkpc-gone"), (60, "vkpc-also-gone")):
            box = self.desktop.wait_box("Velkan", "【 %s 】がネットワーク上に見つかりませんでした" % name)
            self.desktop.keys(*a)
            typed(count)
            self.desktop.close_box(box)
        self.desktop.keys(*a)
        typed(80)
        self.assertEqual([d for d in key_datagrams(staying) if d[1] == 0x41],
                         [b"\x01\x41\x1e", b"\x41\x41\x1e"] * 40)
        self.assertEqual(self.tip(), CONNECTED_TIP)

    def test_nothing_found_at_start_up_until_a_full_check(self):
        # StartReChk 1 and nothing answered at start-up: a trigger only releases.
        self.start_velkan(ini_values(self.port_no, [peer_ip(1)], Select=0x0C, StartReChk=1))
        self.probe.clear()
        self.hotkey()
        self.probe.wait_for(lambda e: e.kind == "M" and e.msg == 0x0202 and e.extra == 0)
        self.assert_no_box(wait=0.5)
        self.assertEqual(release_sequences(self.probe.events()), 1)
        self.assertEqual(self.tip(), READY_TIP)

        # The remote PC comes up; only the tray's re-check finds it.
        remote = self.remote(1)
        self.hotkey()
        time.sleep(1.0)
        self.assertEqual(remote.tcp_events, [])
        self.desktop.post("Velkan", WM_COMMAND, IDM_RECHECK, 0)
        remote.wait_event("close", timeout=15)
        self.desktop.send("Velkan", 0, 0, 0)
        self.connect(remote)

if __name__ == "__main__":
    unittest.main()
