"""Velkan's tray icon under Wine, driven as a person would: the icon's callback
message opens the menu, injected keys choose its items.

The items are read from the menu itself, inside Velkan (menu_spy.py); walking
the menu with the arrow keys shows which command each position gives."""
import time
import unittest

import harness
import peer
from local_fixture import (CONNECTED_TIP, MSG_SWITCH, OFF_TIP, READY_TIP, SWITCH_START, VelkanCase,
                           ini_values, peer_ip)
from menu_spy import MenuSpy

MSG_TRAY = 32868
WM_COMMAND = 0x0111
WM_LBUTTONUP, WM_RBUTTONUP = 0x0202, 0x0205
VK_DOWN, VK_RETURN, VK_ESCAPE = 0x28, 0x0D, 0x1B
IDOK, IDCANCEL = 1, 2

EXIT = (40001, "Velkanの終了(&X)")
CANCEL = (40002, "キャンセル")
SEPARATOR = (900, None)
RECHECK = (40014, "リモートＰＣ起動チェック(&C)")
TOGGLE_OFF = (40013, "接続ＯＦＦ(&F)")
TOGGLE_ON = (40013, "接続ＯＮ(&N)")
SETTINGS = (40006, "設　　定(&S)")
STATUS = (147, "リモートＰＣ起動状況(&L)")

STATUS_CAPTION = "リモートＰＣ起動状況"
SETTINGS_CAPTION = "Velkanの設定"
NO_REMOTE = "リモートＰＣの登録がありません"
NOT_FOUND = "Velkan.dllが見つかりませんでした"
WRONG_VERSION = "Velkan.dllのバージョンが違います"
HOOK_FAILED = "フックに失敗しましたので終了します\n\n再度Velkanを起動させてください"


class SpiedCase(VelkanCase):
    """A Velkan desktop whose menus are read from inside Velkan."""

    @classmethod
    def set_up_class(cls):
        super().set_up_class()
        cls.spy = MenuSpy(cls.desktop)


class TrayTest(SpiedCase):

    def tearDown(self):
        if self.velkan is not None:
            if self.desktop.windows("#32768"):
                self.press_keys(VK_ESCAPE)
            for window in self.desktop.windows("#32770"):
                if window.title in (STATUS_CAPTION, SETTINGS_CAPTION):
                    self.desktop.postw(window.hwnd, WM_COMMAND, IDCANCEL, 0)
        super().tearDown()

    # -- the menu

    def press_keys(self, *vks):
        for vk in vks:
            self.desktop.keys((vk, 0), (vk, 0, True))

    def open_menu(self):
        """A right click on the icon; returns the items of the menu it opened."""
        self.menu, items = self.spy.open("Velkan", MSG_TRAY, 0, WM_RBUTTONUP)
        return items

    def choose(self, *vks):
        """Opens the menu, presses the keys, waits until the menu has closed;
        returns the items it showed."""
        items = self.open_menu()
        self.press_keys(*vks)
        self.desktop.wait_no_window("#32768", timeout=5)
        return items

    def close_menu(self):
        self.press_keys(VK_ESCAPE)
        self.desktop.wait_no_window("#32768", timeout=5)

    def left_click(self):
        self.desktop.post("Velkan", MSG_TRAY, 0, WM_LBUTTONUP)

    # -- what Velkan shows and holds

    def dialog(self, caption, timeout=10):
        return self.desktop.wait_window("#32770", caption, timeout=timeout, visible=True)

    def dialogs(self, caption):
        return [w.hwnd for w in self.desktop.windows("#32770", caption)]

    def library_mapped(self):
        """Whether Velkan.dll of the program folder is mapped into Velkan's process."""
        path = str(self.desktop.workdir / "Velkan.dll")
        with open("/proc/%d/maps" % self.velkan.pid) as maps:
            return any(line.rstrip().endswith(path) for line in maps)

    def wait_mapped(self, mapped, timeout=5):
        deadline = time.monotonic() + timeout
        while self.library_mapped() != mapped:
            if time.monotonic() > deadline:
                self.fail("Velkan.dll %s after %ss" % ("still not mapped" if mapped else "still mapped",
                                                       timeout))
            time.sleep(0.05)

    def wait_end(self):
        """The program ended through its teardown: status 0, the icon removed."""
        velkan, self.velkan = self.velkan, None
        self.assertEqual(velkan.wait(20), 0)
        self.assertTrue(self.icon_deleted(), "the tray icon is left behind")

    # -- tests

    def test_menu_items_order_and_place_in_each_state(self):
        remote = self.remote(1)
        self.start_velkan(ini_values(self.port_no, [peer_ip(1)], Select=0x0C))
        self.wait_tip(READY_TIP)
        self.desktop.set_cursor(300, 400)
        self.assertEqual(self.open_menu(),
                         [EXIT, CANCEL, SEPARATOR, RECHECK, TOGGLE_OFF, SETTINGS, STATUS])
        # At the cursor, with its bottom edge there.
        left, _, _, bottom = self.desktop.rect(self.menu)
        self.assertEqual((left, bottom), (300, 400))
        self.close_menu()

        self.choose(ord("F"))
        self.wait_tip(OFF_TIP)
        self.assertEqual(self.open_menu(),
                         [EXIT, CANCEL, SEPARATOR, RECHECK, TOGGLE_ON, SETTINGS, STATUS])
        self.close_menu()
        self.choose(ord("N"))
        self.wait_tip(READY_TIP)

        # Connected: the status only, rebuilt on the next click.
        self.connect(remote)
        self.assertEqual(self.open_menu(), [STATUS])
        self.close_menu()
        self.hotkey()
        self.wait_tip(READY_TIP)
        self.assertEqual(self.open_menu(),
                         [EXIT, CANCEL, SEPARATOR, RECHECK, TOGGLE_OFF, SETTINGS, STATUS])
        self.close_menu()

    def test_each_position_gives_its_command(self):
        remote = self.remote(1)
        self.start_velkan(ini_values(self.port_no, [peer_ip(1)], Select=0x0C))
        self.wait_tip(READY_TIP)
        # Down once selects the first item; the separator is passed over.
        self.choose(VK_DOWN, VK_DOWN, VK_RETURN)  # cancel
        self.assert_no_box(wait=0.5)
        self.assertEqual((self.tip(), remote.tcp_events), (READY_TIP, []))

        self.choose(VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN)  # the start-up check
        deadline = time.monotonic() + 10
        while [e.kind for e in remote.tcp_events] != ["connect", "close"]:
            self.assertLess(time.monotonic(), deadline, "no check: %s" % remote.tcp_events)
            time.sleep(0.05)

        self.choose(VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN)  # the toggle
        self.wait_tip(OFF_TIP)
        self.choose(ord("N"))
        self.wait_tip(READY_TIP)

        self.choose(*[VK_DOWN] * 6, VK_RETURN)  # the status
        status = self.dialog(STATUS_CAPTION)
        self.desktop.postw(status, WM_COMMAND, IDOK, 0)
        self.desktop.wait_no_window("#32770", timeout=5)

        self.choose(VK_DOWN, VK_RETURN)  # exit
        self.wait_end()

    def test_status_command_brings_the_open_dialog_forward(self):
        self.start_velkan(ini_values(self.port_no))
        self.wait_tip(READY_TIP)
        self.choose(ord("L"))
        status = self.dialog(STATUS_CAPTION)
        self.choose(ord("L"))
        self.assertEqual(self.dialogs(STATUS_CAPTION), [status])
        self.assertEqual(self.desktop.foreground(), status)

    def test_settings_command_and_left_click_bring_the_open_dialog_forward(self):
        self.start_velkan(ini_values(self.port_no, LeftClickOnOff=0))
        self.wait_tip(READY_TIP)
        self.left_click()
        dialog = self.dialog(SETTINGS_CAPTION)
        # While it is open the start-up check is left out of the menu.
        self.assertEqual(self.choose(ord("S")),
                         [EXIT, CANCEL, SEPARATOR, TOGGLE_OFF, SETTINGS, STATUS])
        self.assertEqual(self.dialogs(SETTINGS_CAPTION), [dialog])
        self.assertEqual(self.desktop.foreground(), dialog)
        self.open_menu()
        self.close_menu()
        self.left_click()
        time.sleep(0.3)
        self.assertEqual(self.dialogs(SETTINGS_CAPTION), [dialog])
        self.assertEqual(self.desktop.foreground(), dialog)

    def test_switched_on_while_the_settings_dialog_is_open_the_hotkey_stays_off(self):
        self.start_velkan(ini_values(self.port_no))
        self.wait_tip(READY_TIP)
        self.choose(ord("S"))
        dialog = self.dialog(SETTINGS_CAPTION)
        self.choose(ord("F"))
        self.wait_tip(OFF_TIP)
        self.choose(ord("N"))
        self.wait_tip(READY_TIP)
        self.wait_mapped(True)
        self.hotkey()
        self.assert_no_box(wait=0.5)
        # Closed, the dialog hands the hotkey back.
        self.desktop.postw(dialog, WM_COMMAND, IDCANCEL, 0)
        self.desktop.wait_no_window("#32770", timeout=5)
        self.hotkey()
        self.expect_box(NO_REMOTE, icon="warning")

    def test_switching_off_and_on_unloads_and_loads_the_library(self):
        self.start_velkan(ini_values(self.port_no))
        self.wait_tip(READY_TIP)
        self.assertTrue(self.library_mapped())
        self.choose(ord("F"))
        self.wait_tip(OFF_TIP)
        self.wait_mapped(False)
        self.hotkey()  # no hook library, no hotkey
        self.assert_no_box(wait=0.5)
        self.choose(ord("N"))
        self.wait_tip(READY_TIP)
        self.wait_mapped(True)
        self.hotkey()
        self.expect_box(NO_REMOTE, icon="warning")

    def test_a_library_that_fails_at_switch_on_ends_the_program(self):
        # (what replaces Velkan.dll while the feature is off, the message)
        cases = [(None, NOT_FOUND), ("fakehook_noexport.dll", WRONG_VERSION),
                 ("fakehook_nohook.dll", HOOK_FAILED), ("fakehook_v203.dll", WRONG_VERSION)]
        for library, message in cases:
            with self.subTest(library=library):
                self.start_velkan(ini_values(self.port_no))
                self.wait_tip(READY_TIP)
                self.choose(ord("F"))
                self.wait_tip(OFF_TIP)
                self.wait_mapped(False)
                target = self.desktop.workdir / "Velkan.dll"
                if library is None:
                    target.unlink()
                else:
                    target.write_bytes((harness.TOOLS / library).read_bytes())
                self.choose(ord("N"))
                self.expect_box(message)
                self.wait_end()
                self.assert_no_box(wait=0.3)
                self.desktop.install(harness.DIST / "Velkan.dll")

    def test_left_click_toggles_only_while_no_udp_socket_is_in_use(self):
        remote = self.remote(1)
        self.start_velkan(ini_values(self.port_no, [peer_ip(1)], Select=0x0C, LeftClickOnOff=1))
        self.wait_tip(READY_TIP)
        self.left_click()
        self.wait_tip(OFF_TIP)
        self.wait_mapped(False)
        self.left_click()
        self.wait_tip(READY_TIP)
        self.wait_mapped(True)

        self.connect(remote)
        self.left_click()
        time.sleep(0.5)
        self.desktop.send("Velkan", 0, 0, 0)
        self.assertEqual(self.tip(), CONNECTED_TIP)
        self.assertTrue(self.library_mapped())
        # Once the connection has ended and its sockets are closed it toggles again.
        self.hotkey()
        self.wait_tip(READY_TIP)
        self.left_click()
        self.wait_tip(OFF_TIP)

    def test_left_click_leaves_a_connection_whose_last_pc_refused(self):
        # The first PC accepts, the one listed after it refuses: the connection
        # stands though the last PC handled holds no UDP link.
        accepting = self.remote(1)
        refusing = self.remote(2, reply=peer.refuse(b"PW"))
        self.start_velkan(ini_values(self.port_no, [peer_ip(1), peer_ip(2)], Select=0x0C,
                                     LeftClickOnOff=1, PassWord="x"))
        self.connect(accepting, refusing)
        self.expect_box("パスワード不一致により、【 127.0.0.3 】から接続を拒否されました")
        self.left_click()
        self.desktop.send("Velkan", 0, 0, 0)
        self.assertEqual(self.tip(), CONNECTED_TIP)
        self.assertTrue(self.library_mapped())
        # The hotkey still ends it.
        self.hotkey()
        self.wait_tip(READY_TIP)
        accepting.wait_event("close", count=2)

    def test_left_click_toggles_once_every_pc_has_closed_its_connection(self):
        # The end by the peers leaves nothing of the connection held: each is
        # said bye on its link, and the feature may be switched again.
        remote = self.remote(1)
        self.start_velkan(ini_values(self.port_no, [peer_ip(1)], Select=0x0C, LeftClickOnOff=1))
        self.connect(remote)
        remote.drop()
        self.wait_tip(READY_TIP)
        remote.wait_datagrams(1)
        self.assertEqual([d for _, d in remote.datagrams], [b"\0\0\0"])
        self.left_click()
        self.wait_tip(OFF_TIP)
        self.wait_mapped(False)

    def test_commands_of_a_menu_opened_before_the_connection_do_not_act(self):
        # The menu is answered after the hotkey has connected (the hotkey works
        # while the menu is open): switching the library off would strand the
        # connection, a check would unmark its PCs.
        remote = self.remote(1)
        self.start_velkan(ini_values(self.port_no, [peer_ip(1)], Select=0x0C))
        self.wait_tip(READY_TIP)
        self.assertIn(TOGGLE_OFF, self.open_menu())
        self.connect(remote)
        self.press_keys(ord("F"))
        self.desktop.wait_no_window("#32768", timeout=5)
        checks = sum(e.kind == "connect" for e in remote.tcp_events)
        self.desktop.post("Velkan", WM_COMMAND, RECHECK[0], 0)
        self.desktop.send("Velkan", 0, 0, 0)
        time.sleep(0.5)
        self.assertEqual(self.tip(), CONNECTED_TIP)
        self.assertTrue(self.library_mapped())
        self.assertEqual(sum(e.kind == "connect" for e in remote.tcp_events), checks)
        self.hotkey()
        self.wait_tip(READY_TIP)
        # Idle again, the same commands act.
        self.desktop.post("Velkan", WM_COMMAND, RECHECK[0], 0)
        remote.wait_event("connect", count=checks + 1)
        self.desktop.post("Velkan", WM_COMMAND, TOGGLE_OFF[0], 0)
        self.wait_tip(OFF_TIP)
        self.wait_mapped(False)

    def test_exit_ends_the_program_through_its_teardown(self):
        self.start_velkan(ini_values(self.port_no))
        self.wait_tip(READY_TIP)
        self.choose(ord("X"))  # Velkanの終了(&X)
        self.wait_end()

    # -- a shell that is not ready, a window in use

    def adds(self):
        return [r.answer for r in self.tray.records(since=self.tray_mark)
                if r.op == harness.NIM_ADD and r.owner == self.hwnd]

    def test_an_add_the_shell_refuses_is_made_again_until_it_is_taken(self):
        self.closers.append(lambda: self.tray.refuse_adds(0))
        self.tray.refuse_adds(2)
        self.start_velkan(ini_values(self.port_no))
        self.wait_tip(READY_TIP)
        self.assertEqual(self.adds(), [False, False, True])
        # Taken once, the icon is not added again.
        time.sleep(2.5)
        self.assertEqual(self.adds(), [False, False, True])
        self.assertEqual(self.tip(), READY_TIP)

    def test_a_box_comes_up_in_front_of_the_window_in_use(self):
        self.start_velkan(ini_values(self.port_no))
        app = self.desktop.start(str(harness.TOOLS / "testapp.exe"), "list", "in use")
        self.closers.append(app.kill)
        window = self.desktop.wait_window("TestAppList", visible=True)
        self.desktop.activate(window)
        harness.until(lambda: self.desktop.foreground() == window, "the window in use is not in front")
        self.desktop.post("Velkan", MSG_SWITCH, 0, SWITCH_START)
        box = self.desktop.wait_box("Velkan", NO_REMOTE)
        self.assertEqual((box.text, box.foreground, box.topmost), (NO_REMOTE, True, True))
        self.desktop.close_box(box)


class OtherCodePageTest(SpiedCase):
    """Velkan on a Windows whose ANSI code page is not 932 (Wine under C.UTF-8
    answers 1252): its texts still read right."""

    lang = "C.UTF-8"

    def test_tip_menu_and_box_read_right(self):
        self.start_velkan(ini_values(self.port_no, Select=0x8C))
        self.wait_tip(OFF_TIP)
        _, items = self.spy.open("Velkan", MSG_TRAY, 0, WM_RBUTTONUP)
        self.assertEqual(items, [EXIT, CANCEL, SEPARATOR, RECHECK, TOGGLE_ON, SETTINGS, STATUS])
        self.desktop.keys((VK_ESCAPE, 0), (VK_ESCAPE, 0, True))
        self.desktop.wait_no_window("#32768", timeout=5)
        self.desktop.post("Velkan", WM_COMMAND, TOGGLE_ON[0], 0)
        self.wait_tip(READY_TIP)
        self.desktop.post("Velkan", MSG_SWITCH, 0, SWITCH_START)
        box = self.desktop.wait_box("Velkan", timeout=15)
        self.assertEqual((box.caption, box.text, box.icon), ("Velkan", NO_REMOTE, "warning"))
        self.desktop.close_box(box)


if __name__ == "__main__":
    unittest.main()
