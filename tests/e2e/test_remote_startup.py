"""VelkanR's start-up: the settings file, the PortNo rules, one copy per desktop,
a taken TCP port, the first tray state, a program folder that takes no file and
the sound file beside the program."""
import re
import shutil
import time
import unittest

import harness
import programs
from peer import key_record
from remote_fixture import ACCEPT_REPLY, COLOUR_WAITING, PORT_NO, WAITING, RemoteCase, hello

SND_NODEFAULT = 0x0002
HELLO_WAIT_S = 5  # a connection without a HelloRecord is ended after this
TOO_LONG = "設定ファイル[ %s ]のPassWordが２５５バイトを超えているため接続できません"
NOT_CREATED = ("設定ファイルを作成できませんでした\n\nフォルダ[ %s ]に書き込めないため、"
               "標準の設定で動作し、設定は保存されません\n設定を残すには書き込めるフォルダに置いてください")


class StartupTest(RemoteCase):

    def tearDown(self):
        super().tearDown()
        self.stop_remote()

    def test_missing_settings_file_is_created_with_defaults(self):
        self.start_remote(ini=False)
        text = self.ini_path.read_bytes().decode("cp932")
        lines = [line.strip() for line in text.splitlines() if line.strip()]
        self.assertEqual(lines, ["[config]", "PortNo=45551", "PassWord=", "Protect=1"])
        self.assertEqual(hello(self.local(), ""), ACCEPT_REPLY)
        self.wait_listening(PORT_NO, udp=True)

    def test_port_setting_rules(self):
        cases = [("1023", 45551), ("1024", 1024), ("65000", 65000), ("65001", 45551),
                 ("66560", 1024), ("abc", 45551)]
        for text, used in cases:
            with self.subTest(PortNo=text):
                self.start_remote(port_no=used, ini={"PortNo": text, "PassWord": ""})
                self.assertIn(used + 1, self.listening_ports())
                written = self.ini_path.read_bytes().decode("cp932")
                self.assertIn("PortNo=%s" % text, written)  # the file is not corrected
        # the last port in use, 65000: UDP 65000 bound once a HelloRecord is accepted
        self.start_remote(port_no=65000, ini={"PortNo": "65000", "PassWord": ""})
        self.assertNotIn(65000, self.listening_ports(udp=True))
        self.connect(port_no=65000)
        self.assertIn(65000, self.listening_ports(udp=True))

    def test_second_copy_ends_at_once_with_0(self):
        first = self.start_remote(ini=False)
        second = programs.start_velkanr(self.desktop, PORT_NO, ready=False)
        self.assertEqual(second.wait(30), 0)
        self.assertTrue(first.alive())
        self.assertEqual(self.program_boxes(), [])
        self.assertEqual(len(self.desktop.windows("VelkanR")), 1)

    def test_taken_tcp_port_shows_both_messages_and_ends_with_0(self):
        blocker = self.hold_port(PORT_NO + 1)
        try:
            remote = self.start_remote(ini=False, listening=False)
            box = self.wait_box("TCPのポート番号[ 45552 ]がすでに使用済みです", "error")
            self.assertEqual(box.text, "TCPのポート番号[ 45552 ]がすでに使用済みです")
            self.desktop.close_box(box)
            box = self.wait_box("接続待ちに失敗しました", "error")
            self.assertEqual(box.text.replace("\r", ""), "接続待ちに失敗しました\n\n終了します")
            self.desktop.close_box(box)
            self.assertEqual(remote.wait(20), 0)
        finally:
            blocker.kill()
            blocker.wait()

    def test_a_password_no_hello_record_carries_is_told_once_naming_the_file(self):
        for length in (256, 259):
            with self.subTest(length=length):
                password = "p" * length
                self.start_remote(ini={"PortNo": "45551", "PassWord": password})
                box = self.wait_box("PassWord", "error")
                self.assertIn(box.text, [TOO_LONG % path for path in
                                         ("C:\\velkan\\VelkanR.ini", harness.winpath(self.ini_path))])
                self.desktop.close_box(box)
                # Nothing else changes: the same password gets no answer, the
                # program serves on and says nothing more.
                local = self.local()
                local.hello(name="LOCALPC", password=password)
                self.assertIsNone(local.reply(timeout=2))
                # Closed from this side before VelkanR gives up on it, so that
                # no closed connection of VelkanR's lingers on its port.
                local.close()
                self.assertEqual(self.program_boxes(), [])
                self.wait_tip(WAITING)
        # 255 bytes travel: no box, and they are accepted.
        self.start_remote(ini={"PortNo": "45551", "PassWord": "p" * 255})
        self.assertEqual(hello(self.local(), "p" * 255), ACCEPT_REPLY)
        self.assertEqual(self.program_boxes(), [])

    def test_a_program_folder_that_takes_no_file_is_told_once_and_serves_the_defaults(self):
        folder = self.desktop.read_only_folder("readonly", harness.DIST / "VelkanR.exe")
        # Started from `folder`, the working folder staying the desktop's own.
        self.start_remote(program=str(folder / "VelkanR.exe"))
        box = self.wait_box("設定ファイルを作成できませんでした", "warning")
        self.assertIn(box.text.replace("\r", ""),
                      [NOT_CREATED % path for path in ("C:\\velkan\\readonly", harness.winpath(folder))])
        self.desktop.close_box(box)
        self.wait_listening(PORT_NO + 1)
        self.assertEqual(hello(self.local(), ""), ACCEPT_REPLY)
        self.assertFalse((folder / "VelkanR.ini").exists())
        self.assertEqual(self.program_boxes(), [])

    def test_the_sound_is_looked_up_beside_the_program_and_never_falls_back_to_the_ding(self):
        # What PlaySound is handed, as Wine's winmm traces it. Started from a
        # subfolder, the working folder staying the desktop's own.
        folder = self.desktop.workdir / "program"
        for beside in (True, False):
            with self.subTest(beside=beside):
                self.stop_remote()  # before its program is taken away
                shutil.rmtree(folder, ignore_errors=True)
                folder.mkdir()
                shutil.copy2(harness.DIST / "VelkanR.exe", folder / "VelkanR.exe")
                if beside:
                    shutil.copy2(harness.DIST / "QX.WAV", folder / "QX.WAV")
                self.start_remote(program=str(folder / "VelkanR.exe"), winedebug="-all,trace+winmm")
                self.connect()  # the sound at the start of the connection
                log = self.remote.log_path
                harness.until(lambda: "SoundName=" in log.read_text(errors="replace"),
                              "PlaySound was not called")
                text = log.read_text(errors="replace")
                names = re.findall(r'SoundName=L"(.*?)"', text)
                flags = [int(f, 16) for f in re.findall(r"fdwSound=([0-9A-Fa-f]{8})", text)]
                expected = [r"C:\\velkan\\program\\QX.WAV", harness.winpath(folder / "QX.WAV")
                            .replace("\\", "\\\\")] if beside else ["QX.WAV"]
                self.assertIn(names[0], expected)
                self.assertTrue(flags and all(f & SND_NODEFAULT for f in flags), flags)

    def test_a_connection_loads_no_library_and_wakes_no_timer_while_input_flows(self):
        # As Wine traces it: the libraries a process loads and the messages its
        # threads take. Whatever the start of a connection still loads, or a
        # timer still running, would stop the injection of the first input.
        self.start_remote(winedebug="-all,+loaddll,trace+msg")
        log = self.remote.log_path
        start = len(log.read_text(errors="replace"))
        local = self.connect()
        accepted = time.monotonic()
        local.send_udp(key_record(0x7C, 0x64))
        local.send_udp(key_record(0x7C, 0x64, up=True))
        self.wait_injected(lambda e: e.kind == "K" and e.vk == 0x7C, count=2)
        time.sleep(max(0.0, accepted + HELLO_WAIT_S + 1 - time.monotonic()))  # past the wait for a hello
        after = log.read_text(errors="replace")[start:]
        self.assertEqual(re.findall(r'Loaded L"[^"]*"', after), [])
        self.assertEqual([line for line in after.splitlines() if "WM_TIMER" in line], [])

    def test_tray_shows_waiting_after_start(self):
        self.start_remote(ini=False)
        record = self.wait_tip(WAITING)
        self.assertEqual(record.colour, COLOUR_WAITING)
        self.assertEqual(record.callback, 32868)
        self.assertEqual(record.uid, 1)


if __name__ == "__main__":
    unittest.main()
