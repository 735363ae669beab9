"""Every way a connection ends releases what it holds (keys, the modifiers,
buttons), shows waiting, closes the UDP port, and lets the next connection in."""
import socket
import struct
import unittest

import harness

from peer import LDOWN, MDOWN, key_record, mouse_record
from remote_fixture import (ACCEPT_REPLY, MODIFIER_UPS, PORT_NO, WAITING, RemoteCase, hello,
                            send_all)

WM_LBUTTONUP, WM_MBUTTONUP, WM_MBUTTONDOWN = 0x202, 0x208, 0x207

HOLD = [key_record(0x10, 0x2A), key_record(0xBA, 0x27), key_record(0xA3, 0x1D, ext=True),
        mouse_record(LDOWN), mouse_record(MDOWN)]
# ReleaseAll: held keys by virtual-key code, the nine modifiers, then the buttons.
RELEASE_KEYS = [(0x10, 0x2A, True), (0xA3, 0x1D, True), (0xBA, 0x27, True)] + \
    [(vk, 0, True) for vk in MODIFIER_UPS]
RELEASE_BUTTONS = [WM_LBUTTONUP, WM_MBUTTONUP]


class ReleaseTest(RemoteCase):

    running_ini = {"PortNo": "45551", "PassWord": ""}

    def hold(self):
        local = self.connect()
        self.settle()
        self.probe.clear()
        send_all(local, *HOLD, pause=0.01)
        self.wait_injected(lambda e: e.msg == WM_MBUTTONDOWN)
        self.settle()
        self.probe.clear()
        return local

    def assert_released(self, times):
        """The release list, `times` over (a connection ended from the GUI side
        is released at once and again when the worker has stopped)."""
        self.wait_injected(lambda e: e.msg == WM_MBUTTONUP, count=times)
        self.settle()
        events = self.injected()
        self.assertEqual(self.keys(events), RELEASE_KEYS * times)
        self.assertEqual([e.msg for e in events if e.kind == "M"], RELEASE_BUTTONS * times)
        self.assertTrue(all(e.extended for e in events if e.kind == "K" and e.scan == 0x1D))
        self.wait_tip(WAITING)
        self.wait_listening(PORT_NO, udp=True, present=False)

    def assert_next_connection_accepted(self):
        self.assertEqual(hello(self.local()), ACCEPT_REPLY)

    def test_bye_record(self):
        local = self.hold()
        local.bye()
        self.assert_released(1)
        self.assertTrue(local.closed(timeout=5))  # the TCP connection ends too
        self.assert_next_connection_accepted()

    def test_datagram_longer_than_a_record(self):
        local = self.hold()
        local.send_udp(key_record(0x41, 0x1E) + b"\x00\x00\x00")
        self.assert_released(1)
        self.assertNotIn((0x41, 0x1E, False), self.keys())
        self.assertTrue(local.closed(timeout=5))
        self.assert_next_connection_accepted()

    def test_tcp_close(self):
        local = self.hold()
        local.close()
        self.assert_released(2)
        self.assert_next_connection_accepted()

    def test_new_connection_right_after_a_close(self):
        for _ in range(5):
            local = self.hold()
            local.close()
            # at once: the last worker may not have reported its end yet
            self.assertEqual(hello(self.local()), ACCEPT_REPLY)
            self.wait_injected(lambda e: e.kind == "K" and e.vk == 0xBA and e.up)
            self.assertEqual(self.keys()[:3], RELEASE_KEYS[:3])
            for other in self.locals:
                other.close()
            self.wait_tip(WAITING)
            self.settle()

    def test_a_key_released_under_its_other_code_is_let_go(self):
        """Japanese keyboards: 半角/全角 pressed as 0xF3 and released as 0xF4, 英数
        pressed as 0xF0 and released as CapsLock; the end releases neither again."""
        local = self.connect()
        self.settle()
        send_all(local, key_record(0xF3, 0x29), key_record(0xF4, 0x29, up=True),
                 key_record(0xF0, 0x3A), key_record(0x14, 0x3A, up=True), pause=0.01)
        self.wait_injected(lambda e: e.kind == "K" and e.vk == 0x14 and e.up)
        self.settle()
        self.probe.clear()
        local.bye()
        self.wait_injected(lambda e: e.kind == "K" and e.vk == 0xA5 and e.up)
        self.settle()
        self.assertEqual(self.keys(), [(vk, 0, True) for vk in MODIFIER_UPS])

    def test_tcp_reset(self):
        local = self.hold()
        local.tcp.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        local.tcp.shutdown(socket.SHUT_RD)  # wakes the stand-in's reader, sends nothing
        local.closed(timeout=5)
        local.tcp.close()  # no lingering: a reset
        self.assert_released(2)
        self.wait_listening(PORT_NO + 1)
        self.assert_next_connection_accepted()


WM_CLOSE = 0x0010
SHIFT_RELEASE = [(0x10, 0x2A, True)] + [(vk, 0, True) for vk in MODIFIER_UPS]


class ReleaseAgainTest(RemoteCase):
    """Injected input does not reach a window of a higher integrity level (an
    elevated program's), and nothing says so: when a connection ends while such a
    window is in front, its releases are injected once more as soon as a window
    they reach comes to the front. The stand-in for the elevated program is a
    program whose level cannot be read (testapp's guarded window); Wine raises
    no event when the front changes, so ui.exe raises it, as Windows does."""

    running_ini = {"PortNo": "45551", "PassWord": ""}

    def setUp(self):
        super().setUp()
        self.apps = []

    def tearDown(self):
        super().tearDown()
        for w in self.desktop.windows("TestAppList"):
            self.desktop.postw(w.hwnd, WM_CLOSE)
        for app in self.apps:
            if app.wait(10) is None:
                app.kill()
        self.desktop.wait_no_window("TestAppList")

    def bring_to_front(self, mode):
        """A new window of testapp (mode list or guarded), brought to the front."""
        before = {w.hwnd for w in self.desktop.windows("TestAppList")}
        self.apps.append(self.desktop.start(str(harness.TOOLS / "testapp.exe"), mode, "item"))
        new = []
        harness.until(lambda: new.extend(w.hwnd for w in self.desktop.windows("TestAppList")
                                         if w.hwnd not in before) or new, "no new window")
        self.desktop.activate(new[0])
        harness.until(lambda: self.desktop.foreground() == new[0], "the new window is not in front")
        self.desktop.foreground_event(new[0])

    def end_holding_shift(self):
        """A connection that holds Shift ends by its ByeRecord; returns after its releases."""
        local = self.connect()
        self.settle()
        send_all(local, key_record(0x10, 0x2A))
        self.wait_injected(lambda e: e.kind == "K" and e.vk == 0x10 and not e.up)
        self.probe.clear()
        local.bye()
        self.wait_injected(lambda e: e.kind == "K" and e.vk == 0xA5 and e.up)
        self.settle()
        self.assertEqual(self.keys(), SHIFT_RELEASE)
        self.probe.clear()

    def assert_nothing_injected(self):
        self.settle(quiet=1.0)
        self.assertEqual(self.keys(), [])

    def test_released_again_once_a_window_they_reach_comes_to_the_front(self):
        self.bring_to_front("guarded")
        self.end_holding_shift()
        self.bring_to_front("guarded")  # not reached either: they wait
        self.assert_nothing_injected()
        self.bring_to_front("list")
        self.wait_injected(lambda e: e.kind == "K" and e.vk == 0xA5 and e.up)
        self.settle()
        self.assertEqual(self.keys(), SHIFT_RELEASE)
        self.probe.clear()
        self.bring_to_front("list")  # once only
        self.assert_nothing_injected()

    def test_not_again_when_the_window_in_front_took_them(self):
        self.bring_to_front("list")
        self.end_holding_shift()
        self.bring_to_front("list")
        self.assert_nothing_injected()

    def test_the_next_connection_is_not_released_by_the_last_ones_end(self):
        self.bring_to_front("guarded")
        self.end_holding_shift()
        local = self.connect()
        send_all(local, key_record(0x41, 0x1E))
        self.wait_injected(lambda e: e.kind == "K" and e.vk == 0x41)
        self.probe.clear()
        self.bring_to_front("list")
        self.assert_nothing_injected()


if __name__ == "__main__":
    unittest.main()
