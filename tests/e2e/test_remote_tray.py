"""VelkanR's tray: the menu driven with keys, the listening toggle, exit and the
end of the session (both release what a connection holds), and the icon's
return when the notification area restarts."""
import time
import unittest

import harness
import peer
from menu_spy import MenuSpy
from peer import RDOWN, key_record, mouse_record
from remote_fixture import (ACCEPT_REPLY, COLOUR_OFF, COLOUR_WAITING, CONNECTED, IDM_EXIT,
                            MODIFIER_UPS, MSG_TRAY, OFF, PORT_NO, WAITING, WM_LBUTTONUP,
                            WM_QUERYENDSESSION, RemoteCase, hello, send_all)

VK_DOWN, VK_RETURN, VK_ESCAPE = 0x28, 0x0D, 0x1B
WM_RBUTTONDOWN, WM_RBUTTONUP = 0x204, 0x205


class TrayTest(RemoteCase):

    @classmethod
    def set_up_class(cls):
        super().set_up_class()
        cls.spy = MenuSpy(cls.desktop)

    def setUp(self):
        super().setUp()
        self.start_remote(ini={"PortNo": "45551", "PassWord": ""})
        self.wait_tip(WAITING)
        self.settle()
        self.probe.clear()

    def tearDown(self):
        super().tearDown()
        if self.desktop.windows("#32768"):
            self.press(VK_ESCAPE)
        self.stop_remote()

    def click(self, button):
        self.desktop.post("VelkanR", MSG_TRAY, 0, button)

    def open_menu(self):
        self.click(harness.WM_RBUTTONUP)
        self.desktop.wait_window("#32768", visible=True)

    def press(self, *vks):
        for vk in vks:
            self.desktop.keys((vk, 0), (vk, 0, True))

    def choose(self, *vks):
        """Opens the menu, presses the keys, waits until the menu has closed."""
        self.open_menu()
        self.press(*vks)
        self.desktop.wait_no_window("#32768", timeout=5)

    def assert_refused(self):
        with self.assertRaises(ConnectionRefusedError):
            peer.LocalPeer(self.desktop.ip, PORT_NO).connect(timeout=5)

    def menu_items(self):
        """The items of the menu a right click opens, read inside VelkanR."""
        _, items = self.spy.open("VelkanR", MSG_TRAY, 0, WM_RBUTTONUP)
        self.press(VK_ESCAPE)
        self.desktop.wait_no_window("#32768", timeout=5)
        return items

    def test_menu_items_in_each_state(self):
        always = [(IDM_EXIT, "VelkanRの終了(&X)"), (40002, "キャンセル(&C)")]
        self.assertEqual(self.menu_items(), always + [(900, None), (40013, "接続ＯＦＦ(&F)")])
        self.click(WM_LBUTTONUP)
        self.wait_tip(OFF)
        self.assertEqual(self.menu_items(), always + [(900, None), (40013, "接続ＯＮ(&N)")])
        self.click(WM_LBUTTONUP)
        self.wait_tip(WAITING)
        self.connect()
        self.wait_tip(CONNECTED)
        self.assertEqual(self.menu_items(), always)

    def test_menu_toggles_listening_off_and_on(self):
        self.choose(ord("F"))  # 接続ＯＦＦ(&F)
        self.assertEqual(self.wait_tip(OFF).colour, COLOUR_OFF)
        self.assert_refused()
        self.choose(ord("N"))  # 接続ＯＮ(&N)
        self.assertEqual(self.wait_tip(WAITING).colour, COLOUR_WAITING)
        self.assertEqual(hello(self.local()), ACCEPT_REPLY)

    def test_menu_with_arrow_keys(self):
        self.choose(VK_DOWN, VK_DOWN, VK_RETURN)  # the second item: cancel
        time.sleep(0.3)
        self.assertEqual(self.tip(), WAITING)
        self.assertTrue(self.remote.alive())
        self.choose(VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN)  # past the separator: the toggle
        self.wait_tip(OFF)
        self.choose(VK_DOWN, VK_RETURN)  # the first item: exit
        self.assertEqual(self.remote.wait(15), 0)

    def test_left_click_toggles_listening(self):
        self.click(WM_LBUTTONUP)
        self.wait_tip(OFF)
        self.wait_listening(PORT_NO + 1, present=False)
        self.assert_refused()
        self.click(WM_LBUTTONUP)
        self.wait_tip(WAITING)
        self.assertEqual(hello(self.local()), ACCEPT_REPLY)

    def test_no_toggle_while_connected(self):
        self.connect()
        self.wait_tip(CONNECTED)
        self.click(WM_LBUTTONUP)
        self.choose(ord("F"), VK_ESCAPE)  # no such item now; Escape closes the menu
        time.sleep(0.3)
        self.assertEqual(self.tip(), CONNECTED)
        # still listening: a second local program is accepted and closed at once
        second = self.local()
        self.assertTrue(second.closed(timeout=5))

    def hold_keys(self):
        local = self.connect()
        self.settle()
        self.probe.clear()
        send_all(local, key_record(0x11, 0x1D), key_record(0x10, 0x2A), mouse_record(RDOWN),
                 pause=0.01)
        self.wait_injected(lambda e: e.msg == WM_RBUTTONDOWN)
        self.settle()
        self.probe.clear()
        return local

    def assert_released_and_gone(self):
        self.assertEqual(self.remote.wait(15), 0)
        events = self.injected()
        self.assertEqual(self.keys(events)[:11], [(0x10, 0x2A, True), (0x11, 0x1D, True)]
                         + [(vk, 0, True) for vk in MODIFIER_UPS])
        self.assertEqual([e.msg for e in events if e.kind == "M"][:1], [WM_RBUTTONUP])
        records = [r for r in self.tray.records(since=self.tray_mark) if r.owner == self.owner]
        self.assertEqual(records[-1].op, harness.NIM_DELETE, [(r.op, r.tip) for r in records])
        self.assertEqual((records[-2].op, records[-2].tip), (harness.NIM_MODIFY, WAITING))

    def test_exit_from_the_menu_releases_held_keys(self):
        self.owner = self.desktop.wait_window("VelkanR")
        self.hold_keys()
        self.choose(ord("X"))  # VelkanRの終了(&X)
        self.assert_released_and_gone()

    def test_end_of_session_releases_held_keys(self):
        self.owner = self.desktop.wait_window("VelkanR")
        self.hold_keys()
        self.assertNotEqual(self.desktop.send("VelkanR", WM_QUERYENDSESSION, 0, 0), 0)
        self.assert_released_and_gone()

    def test_exit_command_without_connection(self):
        self.desktop.post("VelkanR", 0x0111, IDM_EXIT, 0)
        self.assertEqual(self.remote.wait(15), 0)
        self.assertEqual(self.injected(), [])

    def test_icon_comes_back_when_the_taskbar_restarts(self):
        self.connect()
        self.wait_tip(CONNECTED)
        owner = self.desktop.wait_window("VelkanR")
        before = self.tray.mark()
        self.assertGreaterEqual(self.desktop.broadcast_taskbar_created(), 1)
        deadline = time.monotonic() + 5
        while True:
            added = [r for r in self.tray.records(since=before)
                     if r.op == harness.NIM_ADD and r.owner == owner]
            if added or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        self.assertEqual([r.tip for r in added], [CONNECTED])

    def test_an_icon_refused_until_the_taskbar_is_ready_shows_the_state_of_then(self):
        self.stop_remote()
        self.addCleanup(self.tray.refuse_adds, 0)
        self.tray.refuse_adds(1000)
        self.start_remote()
        owner = self.desktop.wait_window("VelkanR")

        def adds():
            return [(r.answer, r.tip) for r in self.tray.records(since=self.tray_mark)
                    if r.op == harness.NIM_ADD and r.owner == owner]

        self.connect()
        harness.until(lambda: len(adds()) >= 3, "the refused add is not made again")
        self.assertIsNone(self.tip())
        self.tray.refuse_adds(0)
        self.wait_tip(CONNECTED)
        taken = adds()
        self.assertEqual(taken[-1], (True, CONNECTED))
        self.assertFalse(any(answer for answer, _ in taken[:-1]))
        self.assertEqual(taken[0][1], WAITING)


if __name__ == "__main__":
    unittest.main()
