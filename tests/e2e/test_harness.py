"""The harness's own tests: the tools see what they should under Wine, and the
native peers speak the records.

Run: python3 -m unittest discover -s tests/e2e -p 'test_harness.py' -v
"""
import os
import random
import socket
import subprocess
import threading
import time
import unittest
import unittest.mock
from pathlib import Path

import harness
import peer
from desktop_case import DesktopCase

TESTAPP = str(harness.TOOLS / "testapp.exe")
VK_A, SCAN_A = 0x41, 0x1E
VK_CAPITAL, SCAN_CAPITAL = 0x14, 0x3A
WM_KEYDOWN, WM_KEYUP, WM_MOUSEMOVE, WM_MOUSEWHEEL = 0x100, 0x101, 0x200, 0x20A
MOUSEEVENTF_MOVE_ABSOLUTE, MOUSEEVENTF_WHEEL = 0x8001, 0x0800


class DesktopTools(DesktopCase):
    """ui.exe, probe.exe and the tray stand-in on one desktop."""

    @classmethod
    def set_up_class(cls):
        super().set_up_class()
        harness.ensure_built()
        cls.desktop = cls.new_desktop("tools")

    def test_probe_records_injected_keys_and_mouse_with_their_flags(self):
        d = self.desktop
        probe = d.probe()
        down_qpc = d.key(VK_A, SCAN_A, extra=249)
        d.key(VK_A, SCAN_A, up=True, extra=249)
        d.key(0x2E, 0x53, ext=True)  # Delete, extended, no extra information
        d.mouse(MOUSEEVENTF_MOVE_ABSOLUTE, 32768, 32768, extra=249)
        d.mouse(MOUSEEVENTF_WHEEL, data=-120, extra=249)
        probe.wait_for(lambda e: e.kind == "M" and e.msg == WM_MOUSEWHEEL)
        events = probe.stop()
        self.assertTrue(probe.ended)
        keys = [e for e in events if e.kind == "K"]
        self.assertEqual([(e.msg, e.vk, e.scan, e.extra, e.injected, e.up) for e in keys[:2]],
                         [(WM_KEYDOWN, VK_A, SCAN_A, 249, True, False),
                          (WM_KEYUP, VK_A, SCAN_A, 249, True, True)])
        self.assertTrue(keys[2].extended)
        self.assertEqual(keys[2].extra, 0)
        self.assertGreaterEqual(keys[0].qpc, down_qpc)
        move = next(e for e in events if e.kind == "M" and e.msg == WM_MOUSEMOVE)
        self.assertEqual((move.x, move.y, move.extra, move.injected), (640, 512, 249, True))
        wheel = next(e for e in events if e.msg == WM_MOUSEWHEEL)
        self.assertEqual(wheel.wheel, -120)
        self.assertEqual(d.cursor(), (640, 512))

    def test_probe_stop_loses_no_buffered_event(self):
        d = self.desktop
        probe = d.probe()
        presses = [(VK_A, SCAN_A, up, False, 7) for _ in range(100) for up in (False, True)]
        d.keys(*presses)
        events = [e for e in probe.stop() if e.kind == "K" and e.extra == 7]
        self.assertEqual(len(events), 200)
        self.assertEqual(probe.dropped, 0)

    def test_message_boxes_listed_with_caption_text_and_icon_then_closed(self):
        d = self.desktop
        kinds = ["error", "warning", "info", "question", "none"]
        # All open at once, stacked at the same place: each must still be told apart.
        programs = {}
        for kind in kinds:
            programs[kind] = d.start(TESTAPP, "box", "VelkanR", "【PC-%s】との接続が切れました。" % kind, kind)
            d.wait_box("VelkanR", "PC-%s" % kind)
        boxes = {b.text: b for b in d.boxes()}
        for kind in kinds:
            with self.subTest(kind=kind):
                box = boxes["【PC-%s】との接続が切れました。" % kind]
                self.assertEqual((box.caption, box.icon), ("VelkanR", kind))
        for kind in kinds:
            d.close_box(boxes["【PC-%s】との接続が切れました。" % kind])
            self.assertEqual(programs[kind].wait(10), harness.IDOK)
        self.assertEqual(d.boxes(), [])

    def test_windows_children_and_text_of_a_box(self):
        d = self.desktop
        program = d.start(TESTAPP, "box", "窓", "本文", "none")
        box = d.wait_box("窓")
        self.assertIn(box.hwnd, [w.hwnd for w in d.windows("#32770", "窓")])
        controls = {c.id: c for c in d.children(box.hwnd)}
        self.assertEqual(controls[0xFFFF].text, "本文")
        self.assertEqual((controls[harness.IDOK].cls, controls[harness.IDOK].visible), ("Button", True))
        self.assertEqual(d.text(box.hwnd), "窓")
        left, top, right, bottom = d.rect(box.hwnd)
        self.assertTrue(0 <= left < right <= 1280 and 0 <= top < bottom <= 1024)
        d.close_box(box)
        program.wait(10)

    def test_listbox_items_read_as_text(self):
        d = self.desktop
        items = ["【PC-01】", "ＰＣ－Ｂ", "pc-c"]
        program = d.start(TESTAPP, "list", *items)
        window = d.wait_window("TestAppList")
        list_box = next(c for c in d.children(window) if c.id == 100)
        self.assertEqual(list_box.cls.upper(), "LISTBOX")
        self.assertEqual(d.listbox(list_box.hwnd), items)
        d.postw(window, harness.WM_CLOSE)
        self.assertEqual(program.wait(10), 0)

    def test_exit_code_comes_back_through_wine(self):
        self.assertEqual(self.desktop.start(TESTAPP, "exit", "-2").wait(30), 254)

    def test_programs_start_with_their_heap_at_one_place_below_the_shared_user_data(self):
        d = self.desktop
        heaps = []
        for _ in range(2):
            program = d.start(TESTAPP, "list", "x")
            window = d.wait_window("TestAppList")
            maps = Path("/proc/%d/maps" % program.pid).read_text()
            heaps.append(next(int(line.split("-")[0], 16) for line in maps.splitlines()
                              if line.endswith("[heap]")))
            d.postw(window, harness.WM_CLOSE)
            self.assertEqual(program.wait(10), 0)
        self.assertEqual(heaps[0], heaps[1])
        self.assertLess(heaps[0], 0x7ffe0000 - 0x1000000)

    def test_capslock_toggle_as_the_desktop_sees_it(self):
        d = self.desktop
        before = d.keystate(VK_CAPITAL)[0]
        d.keys((VK_CAPITAL, SCAN_CAPITAL), (VK_CAPITAL, SCAN_CAPITAL, True))
        self.assertEqual(d.keystate(VK_CAPITAL), (not before, False))
        d.keys((VK_CAPITAL, SCAN_CAPITAL), (VK_CAPITAL, SCAN_CAPITAL, True))
        self.assertEqual(d.keystate(VK_CAPITAL), (before, False))
        d.key(0x11, 0x1D)
        self.assertTrue(d.keystate(0x11)[1] and d.async_down(0x11))
        d.key(0x11, 0x1D, up=True)
        self.assertFalse(d.async_down(0x11))


class TrayObservation(unittest.TestCase):
    def test_tray_calls_recorded_with_tip_icon_and_owner(self):
        harness.ensure_built()
        with harness.Desktop(name="tray") as d:
            tray = d.tray()
            program = d.start(TESTAPP, "tray", "【待機中】VelkanR Ver.2.02", "【接続中】VelkanR Ver.2.02",
                              "00C000")
            shown = tray.wait_tip("【接続中】")
            owner = d.wait_window("TestAppTray")
            self.assertEqual((shown.owner, shown.uid, shown.callback, shown.colour),
                             (owner, 7, 32868, "00c000"))
            self.assertEqual(tray.last_tip("TestAppTray"), "【接続中】VelkanR Ver.2.02")
            self.assertEqual([(r.op_name, r.tip) for r in tray.records()],
                             [("add", "【待機中】VelkanR Ver.2.02"), ("modify", "【接続中】VelkanR Ver.2.02")])
            self.assertGreaterEqual(d.broadcast_taskbar_created(), 1)
            deadline = time.monotonic() + 5
            while len(tray.records()) < 3 and time.monotonic() < deadline:
                time.sleep(0.02)
            self.assertEqual(tray.records()[2].op_name, "add")
            d.post("TestAppTray", harness.WM_CLOSE)
            self.assertEqual(program.wait(10), 0)
            self.assertEqual(tray.records()[-1].op_name, "delete")
            self.assertEqual(tray.icons(), {})
            self.assertIsNone(tray.last_tip("TestAppTray"))

    def test_tray_shows_the_latest_state_after_more_calls_than_it_keeps(self):
        harness.ensure_built()
        with harness.Desktop(name="traylong") as d:
            tray = d.tray()
            # More calls than the stand-in keeps (512), the tip and the icon changed
            # in turn; the last call carries the icon alone.
            changes = 600
            calls = changes + 2
            program = d.start(TESTAPP, "tray", "one", "two", "00C000", changes)
            # The icons' state needs no call read in time.
            harness.until(lambda: getattr(tray.last_icon("TestAppTray"), "seq", -1) == calls - 1,
                          "the last change is not shown", timeout=30)
            shown = tray.last_icon("TestAppTray")
            self.assertEqual((shown.op_name, shown.tip, shown.colour), ("modify", "two 599", "00c000"))
            # Calls read too late are told, not left out; the latest ones are kept.
            with self.assertRaises(harness.HarnessError):
                tray.records()
            kept = tray.records(since=calls - 512)
            self.assertEqual([r.seq for r in kept], list(range(calls - 512, calls)))
            self.assertEqual((kept[-2].flags, kept[-2].tip, kept[-1].flags), (0x4, "two 599", 0x2))
            mark = tray.mark()
            d.post("TestAppTray", harness.WM_CLOSE)
            self.assertEqual(program.wait(10), 0)
            self.assertEqual([r.op_name for r in tray.records(since=mark)], ["delete"])
            self.assertEqual(tray.icons(), {})


    def test_relay_puts_the_icon_into_the_taskbar_of_a_taskbar_desktop(self):
        harness.ensure_built()
        with harness.Desktop(name="taskbar", taskbar=True) as d:
            bars = [d.rect(w.hwnd) for w in d.windows("Shell_TrayWnd") if w.visible]
            self.assertEqual(len(bars), 1)
            left, top, right, bottom = bars[0]
            self.assertEqual((left, right, bottom), (0, 1280, 1024))
            tray = d.tray(relay=True)

            def green_pixels():
                shot = d.workdir / "taskbar.png"
                d.screenshot(shot)
                pixels = subprocess.run(
                    ["convert", str(shot), "-crop", "%dx%d+%d+%d" % (right - left, bottom - top, left, top),
                     "txt:-"], capture_output=True, text=True, check=True).stdout
                return pixels.upper().count("#00C000")

            self.assertEqual(green_pixels(), 0)
            program = d.start(TESTAPP, "tray", "one", "two", "00C000")
            tray.wait_tip("two")
            deadline = time.monotonic() + 5
            while green_pixels() == 0 and time.monotonic() < deadline:
                time.sleep(0.1)
            self.assertGreater(green_pixels(), 0)
            d.post("TestAppTray", harness.WM_CLOSE)
            self.assertEqual(program.wait(10), 0)
            self.assertEqual(tray.records()[-1].op_name, "delete")
            deadline = time.monotonic() + 5
            while green_pixels() and time.monotonic() < deadline:
                time.sleep(0.1)
            self.assertEqual(green_pixels(), 0)


class DesktopSettingsAndNetwork(unittest.TestCase):
    def test_two_displays_started_at_once_on_one_number_are_not_both_given_it(self):
        # Which one wins, and whether the loser is still starting when the
        # winner's socket appears, varies: ten rounds on one number.
        number = random.choice([n for n in range(100, 1000) if not os.path.exists("/tmp/.X%d-lock" % n)])
        for _ in range(10):
            started = []

            def start():
                try:
                    started.append(harness._start_xvfb())
                except harness.HarnessError:
                    started.append(None)

            with unittest.mock.patch.object(harness.random, "randint", return_value=number):
                threads = [threading.Thread(target=start) for _ in range(2)]
                for thread in threads:
                    thread.start()
                for thread in threads:
                    thread.join()
            won = [s for s in started if s is not None]
            for process, _ in won:
                harness._stop_process(process)
            self.assertEqual([n for _, n in won], [number])

    def test_dpi_setting_reaches_new_programs(self):
        with harness.Desktop(name="dpi", dpi=144) as d:
            self.assertEqual(d.dpi(), (144, 144))
            self.assertEqual(d.screen(), (1280, 1024))

    def test_namespace_desktop_is_reached_from_the_host_and_frees_the_ports(self):
        with harness.Desktop(name="inside", netns="vk1") as inside, \
                harness.Desktop(name="outside") as outside:
            self.assertNotEqual(inside.ip, "127.0.0.1")
            # The same ports in both places: only the namespace makes that possible.
            port_no = _free_port_no()
            for d in (inside, outside):
                program = d.start(TESTAPP, "echo", port_no + 1, port_no)
                _wait_listening(program)
            for ip in (inside.ip, "127.0.0.1"):
                with self.subTest(ip=ip):
                    with socket.create_connection((ip, port_no + 1), timeout=5) as c:
                        c.sendall(b"tcp " + ip.encode())
                        self.assertEqual(c.recv(100), b"tcp " + ip.encode())
                    u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                    u.settimeout(5)
                    u.sendto(b"udp", (ip, port_no))
                    self.assertEqual(u.recvfrom(100), (b"udp", (ip, port_no)))
                    u.close()
            namespace = inside.netns
        self.assertNotIn(namespace, harness._ip("netns", "list").stdout)

    def test_wine_program_reaches_a_native_peer_by_a_name_of_this_desktop(self):
        port_no = _free_port_no()
        echo = _NativeEcho("127.0.0.2", port_no + 1, port_no)
        try:
            with harness.Desktop(name="client", hosts={"pc-b": "127.0.0.2"}) as d:
                program = d.start(TESTAPP, "send", "pc-b", port_no + 1, port_no, "ping")
                self.assertEqual(program.wait(30), 0, program.log())
                self.assertIn("TCP ping", program.log())
                self.assertIn("UDP ping", program.log())
        finally:
            echo.close()
        self.assertEqual(len(echo.tcp_sources), 1)
        with self.assertRaises(OSError):
            socket.gethostbyname("pc-b")  # the name is the desktop's alone


class Peers(unittest.TestCase):
    """The native peers against each other (no Wine)."""

    def test_handshake_answers(self):
        cases = [
            (peer.accept(), peer.Reply(True, 202, 2611, None, peer.accept())),
            (peer.refuse(b"PW"), peer.Reply(False, None, None, b"PW", b"\x15PW\x00\x00")),
            (None, None),
        ]
        for answer, expected in cases:
            port_no = _free_port_no()
            with self.subTest(answer=answer), peer.RemotePeer("127.0.0.2", port_no, reply=answer) as rp:
                lp = peer.LocalPeer("127.0.0.2", port_no)
                self.assertEqual(lp.handshake("ＰＣ－Ａ", "秘密", 1920, 1080, flags=0x05, timeout=1),
                                 expected)
                hello = rp.wait_hello()
                self.assertEqual((hello.flags, hello.width, hello.height, hello.name, hello.password),
                                 (0x85, 1920, 1080, "ＰＣ－Ａ", "秘密"))
                lp.close()
                rp.wait_event("close")

    def test_records_bytes(self):
        self.assertEqual(peer.hello_record("", "", 0, 0), b"\x80\x00\x00\x00\x00\x00\x09\x03")
        self.assertEqual(peer.key_record(0x2E, 0x153, up=True, ext=True), b"\x61\x2e\x53")
        self.assertEqual(peer.mouse_record(peer.WHEEL, 0, -120), b"\x8a\x00\x00\x88\xff")
        self.assertEqual(peer.position_record(-1, 640), b"\x01\xff\xff\x80\x02")
        self.assertEqual(peer.bye_record(), b"\x00\x00\x00")
        self.assertIsNone(peer.parse_hello(b"\x80\x00\x00\x05\x00\x04PC\x03"))  # no TAB
        self.assertIsNone(peer.parse_reply(b"\x06\xca\x00"))

    def test_datagrams_recorded_with_time_and_source(self):
        port_no = _free_port_no()
        with peer.RemotePeer("127.0.0.3", port_no) as rp:
            lp = peer.LocalPeer("127.0.0.3", port_no, bind_ip="127.0.0.9")
            lp.handshake()
            sent = [lp.key(VK_A, SCAN_A), lp.mouse(peer.MOVE, 10, 20), lp.bye()]
            got = rp.wait_datagrams(3)
            self.assertEqual([d for _, d in got],
                             [peer.key_record(VK_A, SCAN_A), peer.mouse_record(peer.MOVE, 10, 20),
                              peer.bye_record()])
            self.assertTrue(all(t_sent <= t_got for t_sent, (t_got, _) in zip(sent, got)))
            self.assertEqual({source[0] for _, source in rp.udp_sources}, {"127.0.0.9"})
            rp.drop()
            self.assertTrue(lp.closed(5))
            lp.close()

    def test_silent_pc_hangs_connects_and_refusing_pc_resets_them(self):
        port_no = _free_port_no()
        with peer.silent("127.0.0.4", port_no):
            c = socket.socket()
            c.settimeout(1)
            with self.assertRaises(socket.timeout):
                c.connect(("127.0.0.4", port_no + 1))
            c.close()
        with peer.refusing("127.0.0.5", port_no):
            with self.assertRaises(ConnectionRefusedError):
                socket.create_connection(("127.0.0.5", port_no + 1), timeout=1)


def _free_port_no():
    """A PortNo whose UDP port and TCP port + 1 are free on every address now, so
    that runs side by side do not meet."""
    while True:
        port_no = random.randrange(20000, 60000)
        try:
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as u, socket.socket() as t:
                u.bind(("0.0.0.0", port_no))
                t.bind(("0.0.0.0", port_no + 1))
            return port_no
        except OSError:
            continue


def _wait_listening(program, timeout=30):
    deadline = time.monotonic() + timeout
    while "LISTENING" not in program.log():
        if not program.alive() or time.monotonic() > deadline:
            raise AssertionError("echo did not start: " + program.log())
        time.sleep(0.05)


class _NativeEcho:
    """A native TCP and UDP echo on one address, remembering the TCP peers."""

    def __init__(self, ip, tcp_port, udp_port):
        self.tcp_sources = []
        self.listener = socket.create_server((ip, tcp_port))
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind((ip, udp_port))
        self._threads = [threading.Thread(target=self._tcp, daemon=True),
                         threading.Thread(target=self._udp, daemon=True)]
        for thread in self._threads:
            thread.start()

    def _tcp(self):
        try:
            client, source = self.listener.accept()
        except OSError:
            return
        self.tcp_sources.append(source)
        with client:
            data = client.recv(100)
            client.sendall(data)

    def _udp(self):
        try:
            data, source = self.udp.recvfrom(100)
            self.udp.sendto(data, source)
        except OSError:
            pass

    def close(self):
        self.listener.close()
        self.udp.close()


if __name__ == "__main__":
    unittest.main()
