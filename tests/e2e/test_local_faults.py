"""Velkan against a real VelkanR on a desktop of its own under Wine: the lock keys
both programs hold before they start; the lock keys (NumLock, ScrollLock,
Shift+CapsLock with its repeat, Shift changing or released unseen mid-press, a
lock key right after the switch-off) and Break, which end alike on both PCs;
and the ends of Velkan that leave nothing held on the remote PC (its exit
command, a log-off query, a kill while Shift and the left button are held, a
lock, a desktop switch, hooks lost and put back), each followed by a handshake
that VelkanR answers. Apart, against a native stand-in: the session notification
registration that the session services refuse at first, through a stand-in of
their library."""
import time
import unittest

import harness
import peer
import programs
from local_fixture import (BYE, CONNECTED_TIP, READY_TIP, SCAN_F12, VK_F12, WM_COMMAND,
                           WM_QUERYENDSESSION, VelkanCase, ini_values, peer_ip)

INJECTED_MARK = 249
PASSWORD = "pw"
VK_LBUTTON, VK_SHIFT, VK_LSHIFT, SCAN_SHIFT = 0x01, 0x10, 0xA0, 0x2A
VK_CONTROL, VK_LCONTROL, SCAN_CONTROL = 0x11, 0xA2, 0x1D
CAPS, NUM, SCROLL = (0x14, 0x3A, False), (0x90, 0x45, True), (0x91, 0x46, False)
LOCKS = (CAPS, NUM, SCROLL)
IDM_EXIT = 40001
VK_LWIN, SCAN_LWIN = 0x5B, 0x5B
WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK = 0x2B1, 7
EVENT_SYSTEM_DESKTOPSWITCH = 0x20


def injected_keys(probe):
    return [(e.vk, e.scan, e.up, e.extended) for e in probe.events()
            if e.kind == "K" and e.extra == INJECTED_MARK]


class FaultTest(VelkanCase):

    @classmethod
    def set_up_class(cls):
        super().set_up_class()
        cls.remote = cls.remote_pc("vkfaultr", PASSWORD)
        cls.remote_tray = cls.remote.remote_tray
        cls.remote_probe = cls.remote.remote_probe

    def setUp(self):
        super().setUp()
        self.velkanr = None
        self.desktop.set_cursor(640, 512)

    def tearDown(self):
        super().tearDown()
        if self.velkanr is not None:
            self.remote.end_program(self.velkanr, "VelkanR")

    # -- the two programs

    def start_velkanr(self):
        self.velkanr = programs.start_velkanr(self.remote, self.port_no)
        self.remote_probe.clear()

    def connect(self):
        self.start_velkan(ini_values(self.port_no, [self.remote.ip], Select=0x0C,
                                     PassWord=PASSWORD))
        self.hotkey()
        self.wait_tip(CONNECTED_TIP)
        self.remote_tray.wait_tip("接続中", timeout=15)

    # -- lock keys

    @staticmethod
    def toggle_before_start(desktop, key, on):
        """Leaves the lock key in state `on` with a press as the last thing that
        desktop saw of it, as when a user toggles it before starting a program."""
        vk, scan, ext = key
        presses = 2 if desktop.keystate(vk)[0] == on else 1
        for _ in range(presses):
            desktop.keys((vk, scan, False, ext), (vk, scan, True, ext))

    def wait_toggles(self, desktop, vks, expected, timeout=5):
        deadline = time.monotonic() + timeout
        while True:
            got = [desktop.keystate(vk)[0] for vk in vks]
            if got == expected or time.monotonic() > deadline:
                return got
            time.sleep(0.05)

    def test_scroll_lock_toggled_before_either_program_starts_is_lined_up(self):
        # The remote PC's ScrollLock follows the local PC's, whichever of the two
        # had it on before its program started. (Its CapsLock goes through the
        # 英数 key, which Wine does not take as CapsLock; the HelloRecord's own
        # flags are checked against a stand-in in test_local_connect.)
        for local_on in (True, False):
            with self.subTest(local_on=local_on):
                self.toggle_before_start(self.desktop, SCROLL, local_on)
                self.toggle_before_start(self.remote, SCROLL, not local_on)
                self.start_velkanr()
                try:
                    self.connect()
                    self.assertEqual(self.wait_toggles(self.remote, [SCROLL[0]], [local_on]),
                                     [local_on])
                    self.assertEqual(self.desktop.keystate(SCROLL[0])[0], local_on)
                finally:
                    self.stop_velkan()
                    self.remote.end_program(self.velkanr, "VelkanR")
                    self.velkanr = None

    def lock_states(self, desktop):
        return [desktop.keystate(vk)[0] for vk, _, _ in LOCKS]

    def assert_toggled(self, here, there, what):
        """Waits until both PCs show the lock states given, and neither holds a lock key."""
        try:
            harness.until(lambda: self.lock_states(self.desktop) == here
                          and self.lock_states(self.remote) == there, what)
        except AssertionError:
            self.fail("%s: here %s, there %s; expected %s and %s" % (
                what, self.lock_states(self.desktop), self.lock_states(self.remote), here, there))
        for vk, _, _ in LOCKS:
            self.assertFalse(self.desktop.async_down(vk), "%s: %#x held here" % (what, vk))
            self.assertFalse(self.remote.async_down(vk), "%s: %#x held there" % (what, vk))

    @staticmethod
    def flip(states, *which):
        return [not on if i in which else on for i, on in enumerate(states)]

    def test_lock_keys_end_alike_here_and_there_and_break_stays_break(self):
        self.start_velkanr()
        self.connect()
        here, there = self.lock_states(self.desktop), self.lock_states(self.remote)
        self.remote_probe.clear()
        self.desktop.keys((0x90, 0x45, False, True), (0x90, 0x45, True, True),
                          (0x91, 0x46), (0x91, 0x46, True))
        self.remote_probe.wait_for(lambda e: e.kind == "K" and e.extra == INJECTED_MARK, count=4)
        self.assertEqual(injected_keys(self.remote_probe),
                         [(0x90, 0x45, False, True), (0x90, 0x45, True, True),
                          (0x91, 0x46, False, False), (0x91, 0x46, True, False)])
        here, there = self.flip(here, 1, 2), self.flip(there, 1, 2)
        self.assert_toggled(here, there, "NumLock and ScrollLock toggled once on each PC")

        # Shift+CapsLock, the way a Japanese keyboard toggles CapsLock, with an
        # auto-repeat: toggled once on each PC.
        self.remote_probe.clear()
        # Shift is let go only once VelkanR has had the CapsLock key, so Shift
        # is down all the while Velkan handles the key.
        self.desktop.keys((VK_LSHIFT, SCAN_SHIFT), (0x14, 0x3A), (0x14, 0x3A), (0x14, 0x3A, True))
        self.remote_probe.wait_for(lambda e: e.kind == "K" and e.extra == INJECTED_MARK, count=4)
        self.desktop.keys((VK_LSHIFT, SCAN_SHIFT, True))
        self.remote_probe.wait_for(lambda e: e.kind == "K" and e.extra == INJECTED_MARK, count=5)
        self.assertEqual(injected_keys(self.remote_probe),
                         [(VK_LSHIFT, SCAN_SHIFT, False, False), (0x14, 0x3A, False, False),
                          (0x14, 0x3A, False, False), (0x14, 0x3A, True, False),
                          (VK_LSHIFT, SCAN_SHIFT, True, False)])
        here, there = self.flip(here, 0), self.flip(there, 0)
        self.assert_toggled(here, there, "Shift+CapsLock with a repeat toggled once on each PC")

        # Ctrl+Break: an extended 0x46 with the code of Break, toggling nothing.
        self.remote_probe.clear()
        self.desktop.keys((VK_LCONTROL, SCAN_CONTROL), (0x03, 0x46, False, True),
                          (0x03, 0x46, True, True), (VK_LCONTROL, SCAN_CONTROL, True))
        self.remote_probe.wait_for(lambda e: e.kind == "K" and e.extra == INJECTED_MARK, count=4)
        self.assertEqual(injected_keys(self.remote_probe)[-4:],
                         [(VK_LCONTROL, SCAN_CONTROL, False, False), (0x03, 0x46, False, True),
                          (0x03, 0x46, True, True), (VK_LCONTROL, SCAN_CONTROL, True, False)])
        self.assertEqual(self.lock_states(self.desktop), here)
        self.assertEqual(self.lock_states(self.remote), there)
        self.hotkey()
        self.remote_tray.wait_tip("待機中", timeout=15)
        self.wait_tip(READY_TIP)
        self.assertFalse(self.remote.async_down(VK_LSHIFT), "Shift held there after the end")

    def test_shift_in_the_middle_of_a_caps_lock_press_leaves_nothing_held(self):
        # Shift pressed in the middle of a CapsLock press, then a plain
        # CapsLock: two toggles on each PC, and CapsLock is not left held here.
        self.start_velkanr()
        self.connect()
        here, there = self.lock_states(self.desktop), self.lock_states(self.remote)
        self.remote_probe.clear()
        self.desktop.keys((0x14, 0x3A), (VK_LSHIFT, SCAN_SHIFT), (0x14, 0x3A, True),
                          (VK_LSHIFT, SCAN_SHIFT, True), (0x14, 0x3A), (0x14, 0x3A, True))
        self.remote_probe.wait_for(lambda e: e.kind == "K" and e.extra == INJECTED_MARK, count=6)
        self.assert_toggled(here, there, "CapsLock, Shift in its middle, then CapsLock: toggled twice")

    def test_caps_lock_after_a_shift_release_the_hook_never_saw_toggles_both_pcs(self):
        # The secure desktop (Ctrl+Alt+Del, UAC) takes a Shift release from the
        # hook; here the release carries VelkanR's mark, which the hook library
        # ignores and the system takes. CapsLock still toggles both PCs alike.
        self.start_velkanr()
        self.connect()
        here, there = self.lock_states(self.desktop), self.lock_states(self.remote)
        self.remote_probe.clear()
        self.desktop.keys((VK_LSHIFT, SCAN_SHIFT), (VK_LSHIFT, SCAN_SHIFT, True, False, INJECTED_MARK))
        self.assertFalse(self.desktop.async_down(VK_LSHIFT))
        self.desktop.keys((0x14, 0x3A), (0x14, 0x3A, True))
        self.assert_toggled(self.flip(here, 0), self.flip(there, 0),
                            "CapsLock after an unseen Shift release toggled once on each PC")
        # The hotkey still ends the connection: the library lets the Shift go
        # that the system says is up.
        self.hotkey()
        self.remote_tray.wait_tip("待機中", timeout=15)

    def test_lock_key_right_after_the_switch_off_toggles_this_pc(self):
        # NumLock pressed while Velkan still lets its ByeRecords leave: the user
        # has switched off, so it toggles this PC (and VelkanR lines up
        # CapsLock and ScrollLock, not NumLock, at the next connect).
        self.start_velkanr()
        self.connect()
        here, there = self.lock_states(self.desktop), self.lock_states(self.remote)
        self.desktop.keys((VK_F12, SCAN_F12), (VK_F12, SCAN_F12, True),
                          (0x90, 0x45, False, True), (0x90, 0x45, True, True))
        self.remote_tray.wait_tip("待機中", timeout=15)
        self.wait_tip(READY_TIP)
        self.assert_toggled(self.flip(here, 1), there, "NumLock after the switch-off toggled only here")

    # -- Velkan ends while Shift and the left button are held

    def hold_shift_and_button(self):
        self.remote_probe.clear()
        self.desktop.keys((VK_LSHIFT, SCAN_SHIFT))
        self.desktop.mouse(0x0002)
        self.remote_probe.wait_for(lambda e: e.extra == INJECTED_MARK and (
            e.kind == "M" and e.msg == 0x201), timeout=10)
        self.assertTrue(self.remote.async_down(VK_LSHIFT), "Shift is not held on the remote PC")
        self.assertTrue(self.remote.async_down(VK_LBUTTON), "the button is not held there")

    def assert_nothing_held_and_velkanr_answers(self):
        self.remote_tray.wait_tip("待機中", timeout=20)
        self.remote_probe.wait_for(lambda e: e.extra == INJECTED_MARK and e.kind == "M"
                                   and e.msg == 0x202, timeout=10)
        released = [(e.vk, e.up) for e in self.remote_probe.events()
                    if e.kind == "K" and e.extra == INJECTED_MARK]
        self.assertIn((VK_LSHIFT, True), released)
        for vk in (VK_LSHIFT, VK_SHIFT, VK_LBUTTON):
            self.assertFalse(self.remote.async_down(vk), "%#x still held on the remote PC" % vk)
        self.assertTrue(self.velkanr.alive())
        local = peer.LocalPeer(self.remote.ip, self.port_no)
        try:
            reply = local.handshake(password=PASSWORD, timeout=10)
            self.assertIsNotNone(reply, "VelkanR did not answer a fresh HelloRecord")
            self.assertTrue(reply.accepted, reply)
        finally:
            local.close()
        self.remote_tray.wait_tip("待機中", timeout=20)

    def test_a_lock_or_a_desktop_switch_with_the_windows_key_held_ends_the_connection(self):
        # Win+L, Ctrl+Alt+Del, a prompt on the secure desktop: the hook sees the
        # Windows key go down; its release happens where no hook sees it.
        ends = {
            "session locked": lambda: self.desktop.post("Velkan", WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 1),
            "input desktop switched": lambda: self.desktop.ui.cmd("winevent", EVENT_SYSTEM_DESKTOPSWITCH),
        }
        for end, signal in ends.items():
            with self.subTest(end):
                self.start_velkanr()
                try:
                    self.connect()
                    self.desktop.keys((VK_LWIN, SCAN_LWIN, False, True))
                    self.remote_probe.wait_for(lambda e: e.kind == "K" and e.vk == VK_LWIN and not e.up
                                               and e.extra == INJECTED_MARK, timeout=10)
                    signal()
                    self.remote_probe.wait_for(lambda e: e.kind == "K" and e.vk == VK_LWIN and e.up
                                               and e.extra == INJECTED_MARK, timeout=10)
                    self.assertFalse(self.remote.async_down(VK_LWIN),
                                     "the Windows key is still held on the remote PC")
                    self.wait_tip(READY_TIP)
                    self.remote_tray.wait_tip("待機中", timeout=20)
                finally:
                    self.desktop.keys((VK_LWIN, SCAN_LWIN, True, True))
                    self.stop_velkan()
                    self.remote.end_program(self.velkanr, "VelkanR")
                    self.velkanr = None

    def test_hooks_removed_while_shift_is_held_end_the_connection_with_nothing_held_there(self):
        # Shift goes down, the hooks are lost (as after a stall past the
        # system's time-out) and Shift comes up unseen: the remote PC would keep
        # it, and an "a" would arrive there as "A". The watch puts the hooks back
        # and ends the connection, so VelkanR releases what it holds.
        self.start_velkanr()
        try:
            self.connect()
            self.remote_probe.clear()
            self.desktop.keys((VK_LSHIFT, SCAN_SHIFT))
            self.remote_probe.wait_for(lambda e: e.kind == "K" and e.vk == VK_LSHIFT and not e.up
                                       and e.extra == INJECTED_MARK, timeout=10)
            self.assertGreater(int(self.desktop.ui.cmd("dropthreads", "Velkan")[0]), 0)
            time.sleep(0.3)
            self.desktop.keys((VK_LSHIFT, SCAN_SHIFT, True))
            time.sleep(0.3)
            self.desktop.keys((0x41, 0x1E), (0x41, 0x1E, True))
            self.remote_tray.wait_tip("待機中", timeout=15)
            self.wait_tip(READY_TIP)
            self.remote_probe.wait_for(lambda e: e.kind == "K" and e.vk == VK_LSHIFT and e.up
                                       and e.extra == INJECTED_MARK, timeout=10)
            for vk in (VK_LSHIFT, VK_SHIFT):
                self.assertFalse(self.remote.async_down(vk), "%#x still held on the remote PC" % vk)
            self.assertFalse([e for e in self.remote_probe.events() if e.kind == "K" and e.vk == 0x41],
                             "the key typed without the hooks reached the remote PC")
            # The hooks are back: the next connection mirrors an "a" without Shift.
            self.hotkey()
            self.wait_tip(CONNECTED_TIP)
            self.remote_tray.wait_tip("接続中", timeout=15)
            self.remote_probe.clear()
            self.desktop.keys((0x41, 0x1E), (0x41, 0x1E, True))
            self.remote_probe.wait_for(lambda e: e.kind == "K" and e.vk == 0x41 and e.up
                                       and e.extra == INJECTED_MARK, timeout=10)
            self.assertEqual(injected_keys(self.remote_probe), [(0x41, 0x1E, False, False), (0x41, 0x1E, True, False)])
            self.assertFalse(self.remote.async_down(VK_SHIFT), "Shift held on the remote PC")
        finally:
            self.desktop.keys((VK_LSHIFT, SCAN_SHIFT, True))
            self.stop_velkan()
            self.remote.end_program(self.velkanr, "VelkanR")
            self.velkanr = None

    def test_a_hotkey_held_at_the_lock_works_at_the_first_press_after_it(self):
        self.start_velkanr()
        try:
            self.start_velkan(ini_values(self.port_no, [self.remote.ip], Select=0x0C, PassWord=PASSWORD))
            self.desktop.keys((VK_F12, SCAN_F12, False, False))
            self.wait_tip(CONNECTED_TIP)
            self.desktop.post("Velkan", WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 1)
            self.wait_tip(READY_TIP)
            self.remote_tray.wait_tip("待機中", timeout=20)
            # Released on the locked screen: the hook never sees it.
            self.desktop.keys((VK_F12, SCAN_F12, True, False, INJECTED_MARK))
            self.hotkey()
            self.wait_tip(CONNECTED_TIP)
        finally:
            self.stop_velkan()

    def test_velkan_ended_with_keys_held_leaves_nothing_held_on_the_remote_pc(self):
        ends = ("exit command", "log-off query", "killed")
        for end in ends:
            with self.subTest(end):
                self.start_velkanr()
                try:
                    self.connect()
                    self.hold_shift_and_button()
                    velkan = self.velkan
                    if end == "exit command":
                        self.desktop.post("Velkan", WM_COMMAND, IDM_EXIT, 0)
                    elif end == "log-off query":
                        self.assertEqual(self.desktop.send("Velkan", WM_QUERYENDSESSION, 0, 0), 1)
                    else:
                        velkan.kill()
                    if end != "killed":
                        self.assertEqual(velkan.wait(20), 0)
                    self.velkan = None
                    self.assert_nothing_held_and_velkanr_answers()
                finally:
                    self.desktop.keys((VK_LSHIFT, SCAN_SHIFT, True))
                    self.desktop.mouse(0x0004)
                    if end == "killed":
                        # Its hooks went with it, and with them the probe's events.
                        self.probe.stop()
                        type(self).probe = self.desktop.probe()
                    self.stop_velkan()
                    self.remote.end_program(self.velkanr, "VelkanR")
                    self.velkanr = None


class SessionNotificationTest(VelkanCase):
    """Velkan with wtsapi32.dll of tools/wtsstandin beside it: the first two
    registrations are refused, as by session services that have not started
    yet; a lock reaches only the windows registered."""

    desktop_options = {"native_dlls": ("wtsapi32",)}
    port_offset = 10
    STANDIN_LOCK = 0x8001

    def standin_log(self):
        path = self.desktop.workdir / "wtsapi32.log"
        return [line.split() for line in path.read_text().splitlines()] if path.exists() else []

    def test_a_refused_registration_is_tried_again_and_a_lock_then_ends_the_connection(self):
        self.desktop.install(harness.TOOLS / "wtsapi32.dll")
        remote = self.remote(1)
        self.start_velkan(ini_values(self.port_no, [peer_ip(1)], Select=0x0C))
        harness.until(lambda: any(f[0] == "REGISTER" and f[2] == "answer=1" for f in self.standin_log()),
                      "the registration was not tried again until taken", timeout=6)
        attempts = [f for f in self.standin_log() if f[0] == "REGISTER"]
        self.assertEqual([f[2] for f in attempts], ["answer=0", "answer=0", "answer=1"])
        ticks = [int(f[3].split("=")[1]) for f in attempts]
        for earlier, later in zip(ticks, ticks[1:]):
            self.assertLess(later - earlier, 1500, "a refused registration waited %d ms" % (later - earlier))
        self.connect(remote)
        self.assertEqual(self.desktop.send("VelkanWtsStandIn", self.STANDIN_LOCK), 1, "the lock reached no window")
        harness.until(lambda: any(d == BYE for _, d in remote.datagrams), "the lock did not end the connection",
                      timeout=10)
        self.wait_tip(READY_TIP)


if __name__ == "__main__":
    unittest.main()
