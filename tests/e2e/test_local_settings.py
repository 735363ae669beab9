"""Velkan's settings dialog under Wine, driven as a person would: the tray
command opens it, mouse clicks on its controls, keys typed into the name field
and pressed in the hotkey capture field; read back from the list, the fields,
the check states, the window rectangles, the boxes and the settings file."""
import os
import time
import unittest

import harness
import peer
import programs
from local_fixture import (BYE, CONNECTED_TIP, IDM_STATUS, MSG_SWITCH, READY_TIP, SWITCH_END, SWITCH_START, SCAN_F12, VK_F12, WM_COMMAND, VelkanCase,
                           ini_values, key_datagrams, peer_ip)

IDM_SETTINGS = 40006
CAPTION = "Velkanの設定"
STATUS_CAPTION = "リモートＰＣ起動状況"
WM_NULL = 0
BM_GETCHECK = 0x00F0
LB_GETCURSEL, LB_GETITEMHEIGHT = 0x0188, 0x01A1
MOUSE_MOVE_ABS, MOUSE_DOWN, MOUSE_UP = 0x8001, 0x0002, 0x0004

OK, CANCEL = 1, 2
NAME, LIST, CHANGE, DELETE, UP = 1021, 1012, 1036, 1015, 1039
CAPTURE, DISPLAY = 1111, 1034
BOTH, KEYBOARD, MOUSE = 1020, 1031, 1032
SOUND, START_OFF, LEFT_CLICK, START_CHECK, MULTI = 1041, 1065, 1092, 1093, 1094
CTRL, SHIFT, ALT = 1066, 1067, 1068

NO_CHANGE = "設定の変更はありませんでした"
CHANGED = "設定を変更しました"
RECHECK = "リモートＰＣの登録情報が変更されました\n\nリモートＰＣの起動チェックを再度行います"
REFUSED = "リモートＰＣを操作中は設定できません"
TOO_LONG = "設定ファイル[ %s ]のPassWordが２５５バイトを超えているため接続できません"
WM_CHAR = 0x0102
NOT_CREATED = ("設定ファイルを作成できませんでした\n\nフォルダ[ %s ]に書き込めないため、"
               "標準の設定で動作し、設定は保存されません\n設定を残すには書き込めるフォルダに置いてください")
NOT_SAVED = ("設定を保存できませんでした\n\nフォルダ[ %s ]に書き込めないため、"
             "変更した設定はVelkanを終了するまで有効です")

VK_RETURN, VK_BACK, VK_SHIFT, VK_END = 0x0D, 0x08, 0x10, 0x23
SCANS = dict(zip("1234567890", range(2, 12)))
SCANS.update(zip("qwertyuiop", range(16, 26)))
SCANS.update(zip("asdfghjkl", range(30, 39)))
SCANS.update(zip("zxcvbnm", range(44, 51)))


# The controls in their tab order, the tab control put below them and the
# capture field made at run time last; the tab stops; the texts once initialised.
ORDER = [NAME, OK, CANCEL, SOUND, START_OFF, START_CHECK, MULTI, LEFT_CLICK, DISPLAY, LIST, CHANGE,
         DELETE, UP, 1010, 1043, 1016, 1009, 1069, CTRL, SHIFT, ALT, BOTH, KEYBOARD, MOUSE, 1048,
         1035, CAPTURE]
TAB_STOPS = {NAME, OK, CANCEL, SOUND, START_OFF, START_CHECK, MULTI, LEFT_CLICK, LIST, CHANGE,
             DELETE, UP, CTRL, SHIFT, ALT}
WS_TABSTOP, WS_GROUP = 0x00010000, 0x00020000
TEXTS = {
    OK: "設定変更", CANCEL: "取り消し", BOTH: "キーボードとマウスを同期", KEYBOARD: "キーボードのみ同期",
    MOUSE: "マウスのみ同期", 1009: "接続用ホットキーの設定", CAPTURE: "ここをクリック後キーを押す",
    1069: "同時押しでホットキー有効", CTRL: "【Ctrl】", SHIFT: "【Shift】", ALT: "【Alt】",
    1010: "\n操作するリモートＰＣ（最大２０台）",
    1043: "ＰＣ名 （ネットワークコンピュータ名）\nＩＰアドレスは指定しないでください",
    NAME: "", 1016: "入力後【Ｅｎｔｅｒ】キーを押して登録", CHANGE: "リスト中の選択行変更",
    DELETE: "リスト中の選択行削除", UP: "リスト中の選択行↑へ", SOUND: "切断時音を鳴らす",
    START_OFF: "起動時接続無効", LEFT_CLICK: "タスクトレイアイコン左クリックで接続ＯＮ・ＯＦＦ",
    START_CHECK: "起動時リモートＰＣ起動チェック（接続時起動チェックなし）",
    MULTI: "マルチディスプレイを使用する",
}


def hotkey_text(name):
    """The display for a key name: the name padded with blanks to 20 bytes."""
    return "ホットキー：" + name + " " * (20 - len(name.encode("cp932")))


def ini_text(values):
    return "[config]\r\n" + "".join("%s=%s\r\n" % kv for kv in values.items())


class SettingsCase(VelkanCase):

    # -- the dialog

    def open_settings(self):
        self.desktop.post("Velkan", WM_COMMAND, IDM_SETTINGS, 0)
        self.dialog = self.desktop.wait_window("#32770", CAPTION, timeout=15, visible=True)
        self.ctl = {c.id: c for c in self.desktop.children(self.dialog)}
        # Clicks reach it once it is in front and has been drawn.
        self.until(lambda: self.desktop.foreground() == self.dialog, "the dialog is not in front")
        time.sleep(0.2)
        self.settle()
        return self.dialog

    def dialog_open(self):
        return any(w.visible for w in self.desktop.windows("#32770", CAPTION))

    def wait_closed(self):
        """Until the dialog has gone and Velkan has done what follows its close
        (giving the hook library its settings back) and takes messages again."""
        self.until(lambda: not self.dialog_open(), "the settings dialog is still open")
        self.desktop.send("Velkan", WM_NULL)

    def until(self, condition, message, timeout=5):
        harness.until(condition, message, timeout)

    def settle(self):
        """Until the dialog's thread has taken what was sent and injected so far."""
        self.desktop.drained(self.dialog)

    def checked(self, id):
        return self.desktop.sendw(self.ctl[id].hwnd, BM_GETCHECK) == 1

    def text(self, id):
        return self.desktop.text(self.ctl[id].hwnd)

    def lines(self):
        return self.desktop.listbox(self.ctl[LIST].hwnd)

    def selection(self):
        return self.desktop.sendw(self.ctl[LIST].hwnd, LB_GETCURSEL)

    # -- the mouse and the keyboard

    def click_at(self, x, y):
        width, height = self.desktop.screen()
        d = self.desktop
        d.mouse(MOUSE_MOVE_ABS, (x * 65536 + width - 1) // width, (y * 65536 + height - 1) // height)
        d.mouse(MOUSE_DOWN)
        d.mouse(MOUSE_UP)

    def click(self, id):
        left, top, right, bottom = self.desktop.rect(self.ctl[id].hwnd)
        self.click_at((left + right) // 2, (top + bottom) // 2)
        if id not in (OK, CANCEL):
            self.settle()

    def choose_line(self, number):
        left, top, right, _ = self.desktop.rect(self.ctl[LIST].hwnd)
        height = self.desktop.sendw(self.ctl[LIST].hwnd, LB_GETITEMHEIGHT)
        self.click_at((left + right) // 2, top + 2 + (number - 1) * height + height // 2)
        self.settle()
        self.assertEqual(self.selection(), number - 1)

    def press(self, vk, scan=0, ext=False):
        self.desktop.keys((vk, scan, False, ext), (vk, scan, True, ext))

    def type(self, text):
        """Each character as its key, Shift held for capitals."""
        keys = []
        for ch in text:
            scan = SCANS[ch.lower()]
            vk = ord(ch.upper())
            if ch.isupper():
                keys.append((VK_SHIFT, 0x2A))
            keys += [(vk, scan), (vk, scan, True)]
            if ch.isupper():
                keys.append((VK_SHIFT, 0x2A, True))
        if keys:
            self.desktop.keys(*keys)
        self.settle()

    def enter(self):
        self.press(VK_RETURN, 0x1C)
        self.settle()

    def put_chars(self, text):
        """Character messages into the name field, as typing gives them, whatever
        the keyboard layout."""
        for ch in text:
            self.desktop.postw(self.ctl[NAME].hwnd, WM_CHAR, ord(ch))
        self.settle()

    def enter_name(self, name):
        """Clicks into the name field, types the name and presses Enter."""
        self.click(NAME)
        self.type(name)
        self.enter()

    # -- the file

    def ini_bytes(self):
        return (self.desktop.workdir / "Velkan.ini").read_bytes()

    def ok_box(self, text):
        self.click(OK)
        self.expect_box(text, icon="none")


class SettingsTest(SettingsCase):

    def test_ok_without_a_change_writes_nothing_and_gives_the_hotkey_back(self):
        remote = self.remote(1)
        values = ini_values(self.port_no, [peer_ip(1)], PassWord="", data0=88, etc0=0, Select=12,
                            LeftClickOnOff=0, StartReChk=0, MultiDisplay=0)
        self.start_velkan(values)
        before = self.ini_bytes()
        self.open_settings()
        left, top, right, bottom = self.desktop.rect(self.dialog)
        self.assertEqual((right - left, bottom - top), (530, 420))
        children = self.desktop.children(self.dialog)
        self.assertEqual([c.id for c in children], ORDER)
        # (a checked radio button gives itself a tab stop: the button control's own doing)
        radios = (BOTH, KEYBOARD, MOUSE)
        self.assertEqual({c.id for c in children if c.style & WS_TABSTOP and c.id not in radios},
                         TAB_STOPS)
        self.assertTrue(self.ctl[BOTH].style & WS_GROUP and self.ctl[1048].style & WS_GROUP)
        self.assertFalse(self.ctl[KEYBOARD].style & WS_GROUP or self.ctl[MOUSE].style & WS_GROUP)
        self.assertEqual({id: self.ctl[id].text for id in TEXTS}, TEXTS)
        self.assertEqual(self.lines(), ["1. " + peer_ip(1)])
        self.assertEqual(self.text(DISPLAY), hotkey_text("【F12】"))
        self.assertEqual([self.checked(i) for i in (BOTH, KEYBOARD, MOUSE)], [True, False, False])
        self.assertFalse(any(self.checked(i) for i in (SOUND, START_OFF, LEFT_CLICK, START_CHECK,
                                                       MULTI, CTRL, SHIFT, ALT)))
        self.assertEqual(self.desktop.foreground(), self.dialog)

        # While the dialog is open the hook library knows no hotkey.
        since = peer.now_ns()
        self.press(VK_F12, SCAN_F12)
        time.sleep(1.0)
        self.assertEqual(remote.hellos, [])

        # Ticked and unticked again: no change.
        for id in (SOUND, CTRL, MULTI, KEYBOARD):
            self.click(id)
        self.assertTrue(self.checked(SOUND) and self.checked(KEYBOARD))
        for id in (SOUND, CTRL, MULTI, BOTH):
            self.click(id)
        self.ok_box(NO_CHANGE)
        self.wait_closed()
        self.assertEqual(self.ini_bytes(), before)

        # Afterwards it has the hotkey again.
        self.connect(remote, since=since)

    def test_a_changed_list_is_saved_and_rechecked_only_with_start_recheck(self):
        for start_check in (1, 0):
            with self.subTest(StartReChk=start_check):
                remotes = [self.remote(1), self.remote(2)]
                # Protect is read, never written: a save leaves it as it stands.
                values = ini_values(self.port_no, [peer_ip(1), peer_ip(2)], PassWord="pw", Protect=2,
                                    data0=88, etc0=0, Select=12, LeftClickOnOff=0,
                                    StartReChk=start_check, MultiDisplay=0)
                self.start_velkan(values, wait_ready=False)
                if start_check:
                    for remote in remotes:  # the check at start-up
                        remote.wait_event("close", timeout=15)
                self.hwnd = self.desktop.wait_window("Velkan", "Velkan", timeout=30)
                self.desktop.send("Velkan", WM_NULL)
                seen = [len(r.tcp_events) for r in remotes]

                self.open_settings()
                self.choose_line(2)
                self.click(UP)
                self.assertEqual(self.lines(), ["1. " + peer_ip(2), "2. " + peer_ip(1)])
                self.assertEqual(self.selection(), 0)
                self.ok_box(CHANGED)
                if start_check:
                    self.expect_box(RECHECK, icon="none")
                    for remote, count in zip(remotes, seen):
                        self.until(lambda: len(remote.tcp_events) >= count + 2,
                                   "no new check of %s" % remote, timeout=15)
                else:
                    self.assert_no_box(wait=1.0)
                    self.assertEqual([len(r.tcp_events) for r in remotes], seen)
                self.wait_closed()
                values.update(ip1=peer_ip(2), ip2=peer_ip(1))
                self.assertEqual(self.ini_bytes().decode("cp932"), ini_text(values))
                self.stop_velkan()
                for remote in remotes:
                    remote.close()

    def test_typed_names_are_registered_by_enter_without_duplicates_beyond_twenty(self):
        names = ["pc%d" % i for i in range(1, 19)]
        self.start_velkan(ini_values(self.port_no, names, Select=12))
        self.open_settings()
        self.assertEqual(self.desktop.foreground(), self.dialog)
        # The name field has the focus when the dialog opens; with a typed name
        # the OK button only registers it.
        self.type("pcx")
        self.click(OK)
        self.settle()
        self.assertTrue(self.dialog_open())
        self.assert_no_box()
        self.assertEqual(self.text(NAME), "")
        self.enter_name("PCX")  # another name: case counts
        self.enter_name("pcx")  # the same: dropped, the field emptied
        self.assertEqual(self.text(NAME), "")
        self.enter_name("more")  # the list is full
        self.assertEqual(self.text(NAME), "")
        expected = ["%d. %s" % (i, n) for i, n in enumerate(names + ["pcx", "PCX"], 1)]
        self.assertEqual(self.lines(), expected)

        # Typed and erased again: Enter only clears the mark, the next one is OK.
        self.click(NAME)
        self.type("ab")
        self.press(VK_BACK, 0x0E)
        self.press(VK_BACK, 0x0E)
        self.enter()
        self.assertTrue(self.dialog_open())
        self.assertEqual(self.lines(), expected)
        self.press(VK_RETURN, 0x1C)
        self.expect_box(CHANGED, icon="none")
        self.wait_closed()
        text = self.ini_bytes().decode("cp932")
        ips = [line for line in text.split("\r\n") if line.startswith("ip")]
        self.assertEqual(ips, ["ip%d=%s" % (i, n) for i, n in enumerate(names + ["pcx", "PCX"], 1)])

    def test_a_file_of_more_than_twenty_names_and_an_entry_left_typed(self):
        names = ["pc%d" % i for i in range(1, 23)]
        self.start_velkan(ini_values(self.port_no, names, Select=12))
        # A name typed and left by Cancel is not pending when the dialog opens again.
        self.open_settings()
        self.type("abc")
        self.click(CANCEL)
        self.wait_closed()
        self.open_settings()
        self.assertEqual(self.lines(), ["%d. %s" % (i, n) for i, n in enumerate(names[:20], 1)])
        self.press(VK_RETURN, 0x1C)
        self.expect_box(NO_CHANGE, icon="none")
        self.wait_closed()

        # Once a change is saved only the listed names stay in the file.
        self.open_settings()
        self.choose_line(1)
        self.click(DELETE)
        self.ok_box(CHANGED)
        self.wait_closed()
        text = self.ini_bytes().decode("cp932")
        ips = [line for line in text.split("\r\n") if line.startswith("ip")]
        self.assertEqual(ips, ["ip%d=%s" % (i, n) for i, n in enumerate(names[1:20], 1)])

    def test_change_delete_and_up_give_their_lines_and_cancel_keeps_everything(self):
        self.start_velkan(ini_values(self.port_no, ["pca", "pcb", "pcc"], Select=12))
        before = self.ini_bytes()
        self.open_settings()
        self.choose_line(2)
        self.click(CHANGE)
        self.assertEqual(self.text(NAME), "pcb")
        self.click(NAME)
        self.press(VK_END, 0x4F, ext=True)
        for _ in range(3):
            self.press(VK_BACK, 0x0E)
        self.type("pcd")
        self.enter()
        self.assertEqual(self.lines(), ["1. pca", "2. pcd", "3. pcc"])
        self.enter_name("pce")  # the chosen line was replaced: this one is appended
        self.assertEqual(self.lines(), ["1. pca", "2. pcd", "3. pcc", "4. pce"])

        self.choose_line(1)
        self.click(DELETE)
        self.assertEqual(self.lines(), ["1. pcd", "2. pcc", "3. pce"])
        self.assertEqual(self.selection(), -1)
        self.choose_line(3)
        self.click(DELETE)
        self.assertEqual(self.lines(), ["1. pcd", "2. pcc"])
        self.choose_line(2)
        self.click(UP)
        self.assertEqual(self.lines(), ["1. pcc", "2. pcd"])
        self.assertEqual(self.selection(), 0)
        self.click(UP)  # on the first line: nothing
        self.assertEqual(self.lines(), ["1. pcc", "2. pcd"])
        self.click(SOUND)
        self.click(CANCEL)
        self.wait_closed()
        self.assert_no_box(wait=0.3)
        self.assertEqual(self.ini_bytes(), before)

        # Opened again: as it was. A chosen line and Enter without an edit is OK.
        self.open_settings()
        self.assertEqual(self.lines(), ["1. pca", "2. pcb", "3. pcc"])
        self.assertFalse(self.checked(SOUND))
        self.choose_line(2)
        self.click(CHANGE)
        self.click(NAME)
        self.press(VK_RETURN, 0x1C)
        self.expect_box(NO_CHANGE, icon="none")
        self.wait_closed()
        self.assertEqual(self.ini_bytes(), before)

    def test_names_are_listed_as_the_file_gives_them_back_after_a_restart(self):
        # The profile functions drop the blanks around a value and the quotes
        # that enclose it: the list shows each name as the file will keep it.
        self.start_velkan(ini_values(self.port_no, ["pca"], Select=12))
        self.open_settings()
        self.click(NAME)
        for typed in (" pcb", "pcc  ", '"pcd"', "'pce'", ' " pc f " '):
            self.put_chars(typed)
            self.enter()
            self.assertEqual(self.text(NAME), "")
        # Blanks alone are no name: nothing is listed and the field keeps them.
        self.put_chars("   ")
        self.enter()
        self.assertEqual(self.text(NAME), "   ")
        self.put_chars("pcg")
        self.enter()
        shown = ["1. pca", "2. pcb", "3. pcc", "4. pcd", "5. pce", "6. pc f", "7. pcg"]
        self.assertEqual(self.lines(), shown)
        self.ok_box(CHANGED)
        self.wait_closed()

        self.stop_velkan()
        self.start_velkan()
        self.open_settings()
        self.assertEqual(self.lines(), shown)
        self.click(CANCEL)
        self.wait_closed()

    def test_ok_takes_no_second_click_while_its_box_is_up(self):
        # The box has no owner: the dialog under it can still be clicked.
        values = ini_values(self.port_no, ["pca"], Select=12)
        self.start_velkan(values)
        self.open_settings()
        self.click(SOUND)
        self.click(OK)
        box = self.desktop.wait_box("Velkan", CHANGED, timeout=15)
        for id in (OK, OK, CANCEL):
            self.click(id)
            self.settle()
        self.assertEqual([b.text for b in self.program_boxes()], [CHANGED])
        self.desktop.close_box(box)
        self.wait_closed()
        self.assert_no_box(wait=0.5)
        values.update(Select=44)
        self.assertIn("Select=44\r\n", self.ini_bytes().decode("cp932"))

    def test_a_program_folder_that_takes_no_file(self):
        # With no file the port is the default one, so the remote PC takes an
        # address of this checkout's own to keep clear of other runs.
        address = "127.0.%d.2" % (10 + int(os.environ.get("VELKAN_E2E_PORT_SHIFT", "0")) // 1000 % 240)
        remote = peer.RemotePeer(address, 45551)
        self.closers.append(remote.close)
        folder = self.desktop.read_only_folder("readonly", harness.DIST / "Velkan.exe",
                                               harness.DIST / "Velkan.dll")
        names = ("C:\\velkan\\readonly", harness.winpath(folder))
        self.start_velkan(program=str(folder / "Velkan.exe"))
        box = self.desktop.wait_box("Velkan", "設定ファイルを作成できませんでした", timeout=15)
        self.assertIn(box.text.replace("\r", ""), [NOT_CREATED % name for name in names])
        self.assertEqual(box.icon, "warning")
        self.desktop.close_box(box)

        # A change holds for this run; OK says that it was not kept.
        self.open_settings()
        self.click(NAME)
        self.put_chars(address)
        self.enter()
        self.assertEqual(self.lines(), ["1. " + address])
        self.click(OK)
        box = self.desktop.wait_box("Velkan", "設定を保存できませんでした", timeout=15)
        self.assertIn(box.text.replace("\r", ""), [NOT_SAVED % name for name in names])
        self.assertEqual(box.icon, "error")
        self.desktop.close_box(box)
        self.wait_closed()
        self.assert_no_box()
        self.assertFalse((folder / "Velkan.ini").exists())

        # A new file's values: keys and the mouse are mirrored.
        self.connect(remote)
        self.press(0x41, 0x1E)
        self.desktop.mouse(MOUSE_MOVE_ABS, 16384, 16384)
        harness.until(lambda: len(key_datagrams(remote)) >= 2, "no key was mirrored")
        harness.until(lambda: any(d[0] & 0x80 for _, d in remote.datagrams), "no mouse move was mirrored")

    def test_a_password_no_hello_record_carries_is_told_once_naming_the_file(self):
        remote = self.remote(1)
        paths = ("C:\\velkan\\Velkan.ini", harness.winpath(self.desktop.workdir / "Velkan.ini"))
        for length in (256, 259):
            with self.subTest(length=length):
                self.stop_velkan()
                self.start_velkan(ini_values(self.port_no, [peer_ip(1)], Select=12,
                                             PassWord="p" * length))
                box = self.desktop.wait_box("Velkan", "PassWord", timeout=15)
                self.assertIn(box.text, [TOO_LONG % path for path in paths])
                self.assertEqual(box.icon, "error")
                self.desktop.close_box(box)
                # Otherwise as before: a connect, nothing cut short sent, no more boxes.
                connects = sum(e.kind == "connect" for e in remote.tcp_events)
                self.hotkey()
                remote.wait_event("connect", count=connects + 2, timeout=15)
                time.sleep(1.0)
                self.assertEqual(remote.hellos, [])
                self.assert_no_box()
                self.assertEqual(self.tip(), READY_TIP)
        self.stop_velkan()
        self.start_velkan(ini_values(self.port_no, [peer_ip(1)], Select=12, PassWord="p" * 255))
        pressed = peer.now_ns()
        self.connect(remote)
        # The first HelloRecord came after this press: none of the passwords too
        # long was sent, even late.
        self.assertGreater(remote.hellos[0].t_ns, pressed)
        self.assertEqual(remote.hellos[0].password, "p" * 255)
        self.assert_no_box()

    def test_refused_while_a_connect_is_under_way(self):
        # The second PC does not answer, so the check of the start takes its 2 s;
        # the settings command meanwhile is refused as while connected.
        remote = self.remote(1)
        self.silent(2)
        self.start_velkan(ini_values(self.port_no, [peer_ip(1), peer_ip(2)], Select=12))
        self.hotkey()
        remote.wait_event("connect", timeout=15)  # the check's connect
        self.desktop.post("Velkan", WM_COMMAND, IDM_SETTINGS, 0)
        self.expect_box(REFUSED, icon="warning")
        self.assertFalse(self.dialog_open())
        remote.wait_hello(timeout=15)
        self.wait_tip(CONNECTED_TIP)
        self.hotkey()
        self.wait_tip(READY_TIP)
        self.assertFalse(self.dialog_open())

    def test_option_controls_and_the_radio_rules(self):
        values = ini_values(self.port_no, ["pca"], PassWord="", data0=88, etc0=0, Select=1,
                            LeftClickOnOff=0, StartReChk=0, MultiDisplay=0)
        self.start_velkan(values)
        self.open_settings()
        self.assertFalse(any(self.checked(i) for i in (BOTH, KEYBOARD, MOUSE)))
        for id in (SOUND, CTRL, ALT, MULTI, LEFT_CLICK):
            self.click(id)
        self.ok_box(CHANGED)
        self.wait_closed()
        # No radio button was clicked: bits 2 and 3 stay clear; etc0 never holds bit 3.
        values.update(etc0=5, Select=33, LeftClickOnOff=1, MultiDisplay=1)
        self.assertEqual(self.ini_bytes().decode("cp932"), ini_text(values))

        self.open_settings()
        self.assertEqual([self.checked(i) for i in (SOUND, CTRL, SHIFT, ALT, MULTI, LEFT_CLICK)],
                         [True, True, False, True, True, True])
        self.click(KEYBOARD)
        self.click(BOTH)
        self.click(START_OFF)
        self.click(START_CHECK)
        self.click(MULTI)
        self.ok_box(CHANGED)
        self.wait_closed()
        values.update(Select=0xAD, StartReChk=1, MultiDisplay=0)
        self.assertEqual(self.ini_bytes().decode("cp932"), ini_text(values))

    def test_keys_pressed_in_the_capture_field(self):
        self.start_velkan(ini_values(self.port_no, ["pca"], Select=12))
        self.open_settings()
        self.click(CAPTURE)
        keys = [  # (vk, scan, extended), key code, name
            ((0xA3, 0x1D, True), 157, "【右Ctrl】"),
            ((0x13, 0x45, False), 69, "【Pause】"),
            ((0x90, 0x45, True), 197, "【NumLock】"),
            ((0xF3, 0x29, False), 41, "【半角/全角】"),
            ((0x12, 0x38, False), 56, "【左Alt】"),
            ((0x41, 0x1E, False), 30, "【Ａ】"),
            ((0x54, 0x54, False), 84, ""),
            ((VK_F12, SCAN_F12, False), 88, "【F12】"),
            ((0x7A, 0x57, False), 87, "【F11】"),
        ]
        for (vk, scan, ext), code, name in keys:
            with self.subTest(code=code):
                self.press(vk, scan, ext)
                self.settle()
                self.assertEqual(self.text(DISPLAY), hotkey_text(name))
                self.assertEqual(self.text(CAPTURE), "ここをクリック後キーを押す")
        self.assertTrue(self.dialog_open())
        self.assertEqual(self.program_boxes(), [])
        self.ok_box(CHANGED)
        self.wait_closed()
        self.assertIn("data0=87\r\n", self.ini_bytes().decode("cp932"))

    def test_refused_while_connected_and_a_second_command_brings_it_forward(self):
        remote = self.remote(1)
        self.start_velkan(ini_values(self.port_no, [peer_ip(1)], Select=12))
        self.connect(remote)
        self.desktop.post("Velkan", WM_COMMAND, IDM_SETTINGS, 0)
        self.expect_box(REFUSED, icon="warning")
        self.assertFalse(self.dialog_open())
        self.hotkey()
        self.wait_tip(READY_TIP)

        # The status dialog opened over it; the settings command brings it back.
        self.open_settings()
        self.desktop.post("Velkan", WM_COMMAND, IDM_STATUS, 0)
        status = self.desktop.wait_window("#32770", STATUS_CAPTION, timeout=15, visible=True)
        self.until(lambda: self.desktop.foreground() == status, "the status dialog is not in front")
        self.desktop.post("Velkan", WM_COMMAND, IDM_SETTINGS, 0)
        self.until(lambda: self.desktop.foreground() == self.dialog, "the dialog did not come forward")
        self.assertEqual(len(self.desktop.windows("#32770", CAPTION)), 1)
        self.desktop.close_box(status)
        self.click(CANCEL)
        self.wait_closed()


    def test_a_connection_started_while_open_is_kept_unless_something_changed(self):
        # A screen edge can start one while the library knows no hotkey. Cancel
        # and an OK without a change leave it be; a change ends it, so its
        # sockets are not lost in the table the change resets.
        remote = self.remote(1)
        self.start_velkan(ini_values(self.port_no, [peer_ip(1)], Select=12))
        for how in ("cancel", "no change", "change"):
            with self.subTest(how):
                self.open_settings()
                self.desktop.post("Velkan", MSG_SWITCH, 0x10, SWITCH_START)
                hellos = len(remote.hellos)
                remote.wait_hello(hellos + 1, timeout=15)
                self.wait_tip(CONNECTED_TIP)
                conn = remote.hellos[-1].conn
                byes = [d for _, d in remote.datagrams].count(BYE)
                if how == "cancel":
                    self.click(CANCEL)
                elif how == "no change":
                    self.ok_box(NO_CHANGE)
                else:
                    self.click(SOUND)
                    self.ok_box(CHANGED)
                self.wait_closed()
                if how != "change":
                    self.assertEqual(self.tip(), CONNECTED_TIP)
                    self.assertIn(conn, remote.open_connections())
                    self.assertEqual([d for _, d in remote.datagrams].count(BYE), byes)
                    self.hotkey()  # the library has the hotkey again: it ends the connection
                self.wait_tip(READY_TIP)
                self.until(lambda: any(e.kind == "close" and e.conn == conn for e in remote.tcp_events),
                           "the connection was not closed")
                self.until(lambda: [d for _, d in remote.datagrams].count(BYE) == byes + 1,
                           "no ByeRecord")
        # And the hotkey starts the next one as usual.
        self.connect(remote)


    def test_a_connection_made_while_lines_are_edited_reaches_every_registered_pc(self):
        # The pending list is not the table of live entries: with a line deleted
        # in the dialog a screen edge still connects every registered PC, and
        # Cancel keeps them all.
        remotes = [self.remote(1), self.remote(2)]
        self.start_velkan(ini_values(self.port_no, [peer_ip(1), peer_ip(2)], Select=12))
        self.open_settings()
        self.choose_line(1)
        self.click(DELETE)
        self.assertEqual(self.lines(), ["1. " + peer_ip(2)])
        self.desktop.post("Velkan", MSG_SWITCH, 0x10, SWITCH_START)
        for remote in remotes:
            remote.wait_hello(timeout=15)
        self.wait_tip(CONNECTED_TIP)
        self.click(CANCEL)
        self.wait_closed()
        self.assertEqual(self.tip(), CONNECTED_TIP)
        self.hotkey()
        self.wait_tip(READY_TIP)
        for remote in remotes:
            self.until(lambda: BYE in [d for _, d in remote.datagrams], "no ByeRecord to %s" % remote)
            self.until(lambda: remote.open_connections() == [], "%s still connected" % remote)


class HookSettingsTest(SettingsCase):
    """A recording stand-in of the hook library: what SetSet is handed around the dialog."""

    def calls(self):
        path = self.desktop.workdir / "setset.log"
        if not path.exists():
            return []
        return [tuple(int(v) for v in line.split()) for line in path.read_text().splitlines()]

    def test_the_library_knows_no_hotkey_while_open_and_gets_the_settings_back(self):
        (self.desktop.workdir / "setset.log").unlink(missing_ok=True)
        self.desktop.workdir.joinpath("Velkan.dll").write_bytes(
            (harness.TOOLS / "fakehook_record.dll").read_bytes())
        self.start_velkan(ini_values(self.port_no, ["pca"], Select=12, etc0=2))
        self.assertEqual(self.calls(), [(0, 0, 88, 12, 1, 16, 2)])
        self.open_settings()
        self.assertEqual(self.calls()[1:], [(0, 0, 0, 12, 1, 16, 2)])
        self.click(CANCEL)
        self.wait_closed()
        self.until(lambda: len(self.calls()) == 3, "no SetSet after Cancel")
        self.assertEqual(self.calls()[2], (0, 0, 88, 12, 1, 16, 2))

        # MultiDisplay on: bit 3 of the modifier byte; off again: gone.
        for expected in (2 | 8, 2):
            self.open_settings()
            self.click(MULTI)
            self.ok_box(CHANGED)
            self.wait_closed()
            count = len(self.calls())
            self.until(lambda: self.calls()[-1][2] == 88, "no SetSet after OK")
            self.assertEqual(self.calls()[-1], (0, 0, 88, 12, 1, 16, expected))
            self.assertIn("etc0=2\r\n", self.ini_bytes().decode("cp932"))
            self.assertGreaterEqual(count, 2)


    def test_a_connection_made_and_ended_while_open_never_hands_over_the_hotkey(self):
        (self.desktop.workdir / "setset.log").unlink(missing_ok=True)
        self.desktop.workdir.joinpath("Velkan.dll").write_bytes(
            (harness.TOOLS / "fakehook_record.dll").read_bytes())
        remote = self.remote(1)
        self.start_velkan(ini_values(self.port_no, [peer_ip(1)], Select=12))
        self.open_settings()
        self.desktop.post("Velkan", MSG_SWITCH, 0x10, SWITCH_START)
        remote.wait_hello(timeout=15)
        self.wait_tip(CONNECTED_TIP)
        self.desktop.post("Velkan", MSG_SWITCH, 0, SWITCH_END)
        self.wait_tip(READY_TIP)
        while_open = self.calls()[1:]
        self.assertEqual([c[0] for c in while_open if c[0] == 1], [1], "the start was not handed over")
        self.assertEqual({c[2] for c in while_open}, {0}, while_open)
        self.click(CANCEL)
        self.wait_closed()
        self.until(lambda: self.calls()[-1][2] == 88, "the hotkey was not given back")


class RealRemoteTest(SettingsCase):
    """A hotkey chosen in the dialog and saved starts a connection to a real VelkanR."""

    port_offset = 10  # a real VelkanR takes its ports on every address

    @classmethod
    def set_up_class(cls):
        super().set_up_class()
        cls.remote_desktop = cls.remote_pc("vkSetRemote", probe=False)
        programs.start_velkanr(cls.remote_desktop, cls.port_no)

    def test_a_captured_hotkey_connects(self):
        self.start_velkan(ini_values(self.port_no, ["127.0.0.1"], Select=12))
        self.open_settings()
        self.click(CAPTURE)
        self.press(0x7A, 0x57)  # F11
        self.settle()
        self.assertEqual(self.text(DISPLAY), hotkey_text("【F11】"))
        self.ok_box(CHANGED)
        self.wait_closed()
        self.hotkey()  # F12 is no longer the hotkey
        time.sleep(1.0)
        self.assertEqual(self.tip(), READY_TIP)
        self.press(0x7A, 0x57)
        self.wait_tip(CONNECTED_TIP)
        self.remote_desktop.remote_tray.wait_tip("接続中", timeout=15)
        self.press(0x7A, 0x57)
        self.wait_tip(READY_TIP)
        self.remote_desktop.remote_tray.wait_tip("待機中", timeout=15)


class HighDpiTest(SettingsCase):
    """At 144 dpi every place of the 96-dpi table is scaled by 1.5 and truncated."""

    desktop_options = dict(dpi=144, screen=(1920, 1200))
    port_offset = 15

    def test_layout_at_144_dpi(self):
        self.start_velkan(ini_values(self.port_no, ["pca", "pcb"], Select=12))
        self.open_settings()
        left, top, right, bottom = self.desktop.rect(self.dialog)
        self.assertEqual((right - left, bottom - top), (795, 630))
        self.assertEqual((left, top), ((1920 - 795) // 2, (1200 - 630) // 2))
        x0, y0, _, _ = self.desktop.client(self.dialog)
        l, t, r, b = self.desktop.rect(self.ctl[LIST].hwnd)
        self.assertEqual((l - x0, t - y0, r - l, b - t), (37, 240, 270, 150))
        l, t, r, b = self.desktop.rect(self.ctl[CAPTURE].hwnd)
        self.assertEqual((l - x0, t - y0, r - l, b - t), (360, 82, 345, 30))
        self.assertEqual(self.lines(), ["1. pca", "2. pcb"])
        self.click(CANCEL)
        self.wait_closed()


if __name__ == "__main__":
    unittest.main()
