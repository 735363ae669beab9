"""Input typed on Velkan's desktop, injected by real VelkanR programs on two other
desktops under Wine: one on 127.0.0.1 with a smaller screen, one in a network
namespace of its own with a smaller one still. Their probes show what arrived;
a wrong password is refused by both; one of them restarts and comes back, and
loses its network for a few seconds (and stays in) or for long (and comes back)."""
import time
import unittest

import harness
import programs
from local_fixture import CONNECTED_TIP, MSG_SWITCH, SWITCH_START, VelkanCase, ini_values

INJECTED_MARK = 249
MSG_KEY, MSG_MOUSE = 1175, 1176
PASSWORD = "pw"
REMOTE_SCREENS = ((1024, 768), (800, 600))


def injected(events):
    return [e for e in events if e.extra == INJECTED_MARK]


class ForwardTest(VelkanCase):

    @classmethod
    def set_up_class(cls):
        super().set_up_class()
        cls.remotes = []
        for i, screen in enumerate(REMOTE_SCREENS):
            desktop = cls.remote_pc("vkfwdr%d" % i, PASSWORD, netns="vkfwd%d" % i if i else None,
                                    screen=screen)
            cls.remotes.append(desktop)
            desktop.velkanr = programs.start_velkanr(desktop, cls.port_no)

    def setUp(self):
        super().setUp()
        for desktop in self.remotes:
            self.assertTrue(desktop.velkanr.alive(), "VelkanR has ended: " + desktop.velkanr.log())
            desktop.remote_probe.clear()
        self.desktop.set_cursor(640, 512)

    def connect_all(self, password=PASSWORD):
        self.start_velkan(ini_values(self.port_no, [d.ip for d in self.remotes], Select=0x0C,
                                     PassWord=password))
        self.hotkey()
        self.wait_tip(CONNECTED_TIP)
        for desktop in self.remotes:
            desktop.remote_tray.wait_tip("接続中", timeout=15)
        # VelkanR lines its lock keys up while it accepts; what follows is ours.
        time.sleep(0.3)
        for desktop in self.remotes:
            desktop.remote_probe.clear()

    def tearDown(self):
        super().tearDown()
        for desktop in self.remotes:
            desktop.remote_tray.wait_tip("待機中", timeout=15)

    def test_keys_arrive_with_their_codes(self):
        self.connect_all()
        typed = [(0x41, 0x1E, False, False), (0x41, 0x1E, True, False),   # A
                 (0xA0, 0x2A, False, False), (0x31, 0x02, False, False),  # Shift+1
                 (0x31, 0x02, True, False), (0xA0, 0x2A, True, False),
                 (0x27, 0x4D, False, True), (0x27, 0x4D, True, True)]     # Right arrow
        self.desktop.keys(*typed)
        for desktop in self.remotes:
            probe = desktop.remote_probe
            probe.wait_for(lambda e: e.kind == "K" and e.extra == INJECTED_MARK, count=len(typed))
            time.sleep(0.2)
            got = [(e.vk, e.scan, e.up, e.extended) for e in injected(probe.events()) if e.kind == "K"]
            self.assertEqual(got, typed, desktop.name)
            self.assertTrue(all(e.injected for e in injected(probe.events())))

    def test_a_velkanr_that_restarts_comes_back_where_nothing_is_held(self):
        # Shift is held when the second PC's VelkanR ends and still held when it
        # is back: that PC joins only once Shift is released, so it never gets
        # an A that the others get as a capital, nor a release it did not have.
        # The first PC misses nothing meanwhile.
        staying, restarting = self.remotes
        self.connect_all()
        mark = self.tray.mark()
        a = [(0x41, 0x1E, False, False), (0x41, 0x1E, True, False)]
        shift = (0xA0, 0x2A, False, False)

        def typed(desktop):
            return [(e.vk, e.scan, e.up, e.extended) for e in injected(desktop.remote_probe.events())
                    if e.kind == "K" and e.vk in (0x41, 0xA0)]
        self.desktop.keys(*a, shift)
        harness.until(lambda: len(typed(restarting)) == 3, "the keys before the restart")
        restarting.end_program(restarting.velkanr, "VelkanR")
        harness.until(lambda: any("との接続が切れました" in b[0] for b in self.tray.balloons(mark)),
                      "the leave told", timeout=10)
        self.desktop.keys(*a)
        restarting.velkanr = programs.start_velkanr(restarting, self.port_no)
        restarting.remote_tray.wait_tip("接続中", timeout=20)
        harness.until(lambda: any("と再接続しました" in b[0] for b in self.tray.balloons(mark)),
                      "the return told", timeout=10)
        restarting.remote_probe.clear()  # its lock keys lined up with this PC's
        self.desktop.keys(*a)  # Shift still held: not for the PC that came back
        time.sleep(0.5)
        self.assertEqual(typed(restarting), [])
        self.desktop.keys((0xA0, 0x2A, True, False), *a)
        harness.until(lambda: len(typed(restarting)) >= 2, "the A after Shift's release there")
        time.sleep(0.3)
        self.assertEqual(typed(restarting), a)
        self.assertFalse(restarting.async_down(0xA0), "Shift held there")
        harness.until(lambda: len(typed(staying)) >= 10, "every key at the PC that stayed")
        self.assertEqual(typed(staying), a + [shift] + a * 2 + [(0xA0, 0x2A, True, False)] + a)
        self.assertEqual(self.desktop.boxes(), [])
        self.hotkey()

    def cut(self, desktop, seconds):
        """Every packet in and out of the desktop's namespace dropped for a while,
        as when a cable is pulled and put back."""
        harness.drop_all_traffic(desktop.netns)
        try:
            time.sleep(seconds)
        finally:
            harness.restore_traffic(desktop.netns)

    def test_a_short_network_cut_leaves_the_pc_in_and_a_long_one_brings_it_back(self):
        staying, cut = self.remotes
        self.connect_all()
        a = [(0x41, 0x1E, False, False), (0x41, 0x1E, True, False)]

        def typed(desktop):
            return [(e.vk, e.scan, e.up, e.extended) for e in injected(desktop.remote_probe.events())
                    if e.kind == "K" and e.vk == 0x41]
        for seconds, leaves in ((3, False), (30, True)):
            with self.subTest(seconds=seconds):
                mark = self.tray.mark()
                for desktop in self.remotes:
                    desktop.remote_probe.clear()
                self.cut(cut, seconds)
                if leaves:
                    # The keep-alive on both sides has let go: Velkan tries it
                    # again, and VelkanR's one slot is free once more.
                    harness.until(lambda: any("と再接続しました" in b[0] for b in self.tray.balloons(mark)),
                                  "the PC back after the cut", timeout=30)
                    cut.remote_tray.wait_tip("接続中", timeout=15)
                else:
                    time.sleep(0.5)
                self.desktop.keys(*a)
                harness.until(lambda: typed(cut) == a, "the key after the cut there", timeout=10)
                harness.until(lambda: typed(staying) == a, "the key at the PC that stayed", timeout=10)
                balloons = [b[0] for b in self.tray.balloons(mark)]
                self.assertEqual(balloons, ["【 %s 】との接続が切れました" % cut.ip,
                                            "【 %s 】と再接続しました" % cut.ip] if leaves else [])
        self.hotkey()

    def test_key_and_mouse_messages_posted_by_others_are_not_forwarded(self):
        # The hook library hands its events to Velkan's sender directly; the
        # same messages posted to the window can only come from elsewhere.
        self.connect_all()
        self.desktop.post("Velkan", MSG_KEY, 0x42, 0x00300001)
        self.desktop.post("Velkan", MSG_MOUSE, 0x201, 0)
        time.sleep(0.3)
        typed = [(0x41, 0x1E, False, False), (0x41, 0x1E, True, False)]
        self.desktop.keys(*typed)
        for desktop in self.remotes:
            probe = desktop.remote_probe
            probe.wait_for(lambda e: e.kind == "K" and e.extra == INJECTED_MARK, count=len(typed))
            time.sleep(0.2)
            got = [(e.kind, e.vk, e.msg) for e in injected(probe.events())]
            self.assertEqual([g[1] for g in got if g[0] == "K"], [0x41, 0x41], desktop.name)
            self.assertNotIn(0x201, [g[2] for g in got if g[0] == "M"], desktop.name)

    def test_mouse_move_click_and_wheel_arrive_scaled(self):
        self.connect_all()
        self.desktop.mouse(0x8001, 16384, 16384)  # to (320, 256) of 1280 x 1024
        for desktop, (width, height) in zip(self.remotes, REMOTE_SCREENS):
            move = desktop.remote_probe.wait_for(
                lambda e: e.kind == "M" and e.extra == INJECTED_MARK)
            self.assertEqual((move.msg, move.x, move.y),
                             (0x200, 320 * width // 1280, 256 * height // 1024), desktop.name)
        self.desktop.mouse(0x0002)
        self.desktop.mouse(0x0004)
        self.desktop.mouse(0x0800, data=0xFFFFFF88)  # wheel -120
        for desktop in self.remotes:
            probe = desktop.remote_probe
            probe.wait_for(lambda e: e.kind == "M" and e.extra == INJECTED_MARK, count=4)
            time.sleep(0.2)
            got = [e for e in injected(probe.events()) if e.kind == "M"]
            self.assertEqual([e.msg for e in got], [0x200, 0x201, 0x202, 0x20A], desktop.name)
            self.assertEqual(got[3].wheel, -120)
            self.assertTrue(all(e.injected for e in got))

    def test_a_second_trigger_leaves_the_connections_alone(self):
        self.connect_all()
        # Its check reaches the busy VelkanR programs too; they stay connected.
        self.desktop.post("Velkan", MSG_SWITCH, 0, SWITCH_START)
        time.sleep(1.0)
        self.desktop.send("Velkan", 0, 0, 0)
        self.desktop.keys((0x41, 0x1E), (0x41, 0x1E, True))
        for desktop in self.remotes:
            probe = desktop.remote_probe
            probe.wait_for(lambda e: e.kind == "K" and e.extra == INJECTED_MARK, count=2)
            got = [(e.vk, e.up) for e in injected(probe.events()) if e.kind == "K"]
            self.assertEqual(got, [(0x41, False), (0x41, True)], desktop.name)
            self.assertIn("接続中", desktop.remote_tray.last_tip())

    def test_wrong_password_is_refused_by_each_velkanr(self):
        self.start_velkan(ini_values(self.port_no, [d.ip for d in self.remotes], Select=0x0C,
                                     PassWord="nope"))
        self.hotkey()
        expected = {"パスワード不一致により、【 %s 】から接続を拒否されました" % d.ip for d in self.remotes}
        deadline = time.monotonic() + 15
        boxes = []
        while time.monotonic() < deadline:
            boxes = self.program_boxes()
            if len(boxes) >= 2:
                break
            time.sleep(0.1)
        self.assertEqual({b.text for b in boxes}, expected)
        for box in boxes:
            self.desktop.close_box(box)
        self.assertEqual(self.tip(), "Velkan Ver.2.02")
        self.desktop.keys((0x41, 0x1E), (0x41, 0x1E, True))
        time.sleep(0.5)
        for desktop in self.remotes:
            self.assertEqual([e for e in injected(desktop.remote_probe.events()) if e.vk == 0x41], [])

if __name__ == "__main__":
    unittest.main()
