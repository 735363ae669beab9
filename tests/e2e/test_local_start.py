"""Velkan's start-up under Wine: the settings file it creates, one copy per
desktop, and the hook library it refuses (missing, an export missing, too new)."""
import unittest

import harness
import programs
from local_fixture import OFF_TIP, READY_TIP, VelkanCase, ini_values

DEFAULT_FILE_LINES = [
    "[config]",
    "PortNo=45551",
    "PassWord=",
    "Protect=1",
    "data0=88",
    "etc0=0",
    "Select=127",
    "LeftClickOnOff=0",
    "StartReChk=0",
    "MultiDisplay=0",
]

NOT_FOUND = "Velkan.dllが見つかりませんでした"
WRONG_VERSION = "Velkan.dllのバージョンが違います"


class StartTest(VelkanCase):

    def test_missing_settings_file_is_created_with_the_defaults(self):
        self.start_velkan(None)
        raw = (self.desktop.workdir / "Velkan.ini").read_bytes()
        self.assertEqual(raw.decode("cp932").split("\r\n"), DEFAULT_FILE_LINES + [""])
        self.wait_tip(READY_TIP)
        # Hotkey scan code 88 (F12) without modifiers, and no remote PC registered.
        self.hotkey()
        self.expect_box("リモートＰＣの登録がありません", icon="warning")
        # The file is written only when it was missing.
        self.assertEqual((self.desktop.workdir / "Velkan.ini").read_bytes(), raw)

    def test_second_copy_ends_with_0_and_no_box(self):
        first = self.start_velkan(ini_values(self.port_no))
        second = programs.start_velkan(self.desktop, self.tray, ready=False)
        self.assertEqual(second.wait(20), 0)
        self.assert_no_box(wait=0.5)
        self.assertTrue(first.alive())
        self.assertEqual([w.hwnd for w in self.desktop.windows("Velkan")], [self.hwnd])
        # The running copy still answers its hotkey.
        self.hotkey()
        self.expect_box("リモートＰＣの登録がありません", icon="warning")

    def test_missing_hook_library_is_reported_and_ends_with_0(self):
        (self.desktop.workdir / "Velkan.dll").unlink()
        velkan = self.start_velkan(ini_values(self.port_no), wait_ready=False)
        self.hwnd = self.desktop.wait_window("Velkan", "Velkan", timeout=30)
        self.expect_box(NOT_FOUND)
        self.assertEqual(velkan.wait(20), 0)
        self.assertTrue(self.icon_deleted(), "the tray icon is left behind")

    def test_wrong_hook_library_is_refused(self):
        # (library, exit status through wine): an export missing ends with -1,
        # a version above 202 with the teardown's 0.
        for library, status in (("fakehook_noexport.dll", 255), ("fakehook_v203.dll", 0)):
            with self.subTest(library=library):
                harness_file = harness.TOOLS / library
                self.assertTrue(harness_file.is_file(), "not built: %s" % harness_file)
                (self.desktop.workdir / "Velkan.dll").write_bytes(harness_file.read_bytes())
                velkan = self.start_velkan(ini_values(self.port_no), wait_ready=False)
                self.expect_box(WRONG_VERSION)
                self.assertEqual(velkan.wait(20), status)
                self.velkan = None
                self.assert_no_box(wait=0.3)

    def test_switched_off_start_needs_no_hook_library(self):
        (self.desktop.workdir / "Velkan.dll").unlink()
        velkan = self.start_velkan(ini_values(self.port_no, Select=0x8C))
        self.wait_tip(OFF_TIP)
        self.assert_no_box(wait=1.0)
        self.assertTrue(velkan.alive())


if __name__ == "__main__":
    unittest.main()
