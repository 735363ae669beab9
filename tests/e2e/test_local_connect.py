"""Velkan's connection control and forwarding under Wine, against native stand-ins
of VelkanR on 127.0.0.N: the hotkey, the HelloRecord, refusals, replies that are
no answer, a peer that is no VelkanR, what Select mirrors, the lock keys, what
happens to a connection's other PCs while one refuses, fails or leaves during
typing, and the end of a connection (ByeRecords, the release of the local keys)
by the hotkey, by the peers and by the program's exit, and the next one."""
import socket
import struct
import threading
import time
import unittest

import harness
import peer
from local_fixture import (BYE, CONNECTED_TIP, HELLO_FALLBACK, MSG_SWITCH, OFFER_LEN, OFFER_WAIT_S,
                           READY_TIP, RESEND_WAIT_S, SCAN_CONTROL, SCAN_F12, SWITCH_START, VK_F12,
                           VK_LCONTROL, WM_DESTROY, WM_QUERYENDSESSION, VelkanCase, data_events,
                           hello_bytes, ini_values, is_release_key, key_datagrams, offer_header,
                           peer_ip, release_sequences)

VK_A, SCAN_A = 0x41, 0x1E
KEY_A = [bytes([0x01, VK_A, SCAN_A]), bytes([0x41, VK_A, SCAN_A])]
VK_F24, SCAN_F24 = 0x87, 0x76  # a key no program here acts on
LOCKS = ((0x14, 0x3A, False), (0x90, 0x45, True), (0x91, 0x46, False))  # Caps, Num, Scroll


def connection_closed(remote, timeout=10):
    """The close of the TCP connection that carried the last hello (the
    availability check's own connections come and go before it)."""
    conn = remote.hellos[-1].conn
    deadline = time.monotonic() + timeout
    while True:
        closes = [e for e in remote.tcp_events if e.kind == "close" and e.conn == conn]
        if closes:
            return closes[0]
        if time.monotonic() > deadline:
            raise AssertionError("%s: connection %d not closed within %ss" % (remote.ip, conn, timeout))
        time.sleep(0.02)


def bye_then_close(test, remote):
    """The remote got a ByeRecord, and only then saw its TCP connection closed."""
    close = connection_closed(remote)
    byes = [t for t, d in remote.datagrams if d == BYE]
    test.assertTrue(byes, "%s got no ByeRecord" % remote.ip)
    test.assertLess(byes[0], close.t_ns, "%s: TCP closed before the ByeRecord" % remote.ip)


def answer_the_check_only(test, ip, port_no):
    """Accepts the availability check's connect, then listens no more, so the
    connect that follows it is reset. Returns an event set once it has closed."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((ip, port_no + 1))
    listener.listen(8)
    closed = threading.Event()

    def serve():
        conn, _ = listener.accept()
        listener.close()
        closed.set()
        time.sleep(0.3)
        conn.close()
    threading.Thread(target=serve, daemon=True).start()
    test.closers.append(listener.close)
    return closed


class ConnectTest(VelkanCase):

    def type_a(self):
        self.press(VK_A, SCAN_A)

    def wait_keys(self, remote, records, timeout=5):
        deadline = time.monotonic() + timeout
        while key_datagrams(remote) != records and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual(key_datagrams(remote), records, remote.ip)

    def type_a_times(self, count):
        self.desktop.keys(*[(VK_A, SCAN_A, up) for _ in range(count) for up in (False, True)])

    def wait_joined(self, *remotes):
        """Presses F24 until each remote has it: Velkan has handled its acceptance
        (the keys go to the sender at once, the acceptances through the window)."""
        deadline = time.monotonic() + 20
        while not all(any(d[1] == VK_F24 for d in key_datagrams(r)) for r in remotes):
            self.assertLess(time.monotonic(), deadline, "a PC never joined")
            self.desktop.keys((VK_F24, SCAN_F24), (VK_F24, SCAN_F24, True))
            time.sleep(0.2)

    def a_records(self, remote):
        return [d for d in key_datagrams(remote) if d[1] == VK_A]

    def wait_a_records(self, remote, count, timeout=10):
        deadline = time.monotonic() + timeout
        while len(self.a_records(remote)) < count and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual(self.a_records(remote), KEY_A * (count // 2), remote.ip)

    def test_hotkey_sends_the_hello_plain_records_and_a_bye(self):
        # The remote PC is an older VelkanR: with a password and Protect not 0
        # the offer goes first and unanswered, and the HelloRecord follows after
        # the offer's wait with the marker; else the HelloRecord comes at once
        # without it. Either way the session is plain, every datagram as before.
        # (Select, password, Protect (None: absent), lock keys toggled on,
        # before Velkan starts or after, flag byte)
        cases = [(0x0E, "秘密pw", None, LOCKS, False, 0x80 | HELLO_FALLBACK | 0x08 | 0x07),
                 (0x0C, "pw", 1, (), False, 0x80 | HELLO_FALLBACK),
                 (0x0C, "pw", 0, (), False, 0x80),
                 (0x0C, "", None, (), False, 0x80),
                 (0x0C, "", 1, (LOCKS[0], LOCKS[2]), True, 0x80 | 0x05)]
        for select, password, protect, locks, before, flags in cases:
            with self.subTest(select=select, password=password, protect=protect, before=before):
                offered = password != "" and protect != 0
                remote = self.remote(1)
                for vk, scan, ext in locks if before else ():
                    self.press(vk, scan, ext)
                values = ini_values(self.port_no, [peer_ip(1)], Select=select, PassWord=password)
                if protect is not None:
                    values["Protect"] = protect
                self.start_velkan(values)
                for vk, scan, ext in () if before else locks:
                    self.press(vk, scan, ext)
                try:
                    self.connect(remote)
                    hello = remote.hellos[-1]
                    self.assertEqual(hello.raw, hello_bytes(flags, password))
                    connect, offer, read = self.assert_opening(remote, hello, offered)
                    if offered:
                        waited = (read.t_ns - offer.t_ns) / 1e9
                        self.assertGreaterEqual(waited, OFFER_WAIT_S - 0.05, "the offer's wait")
                    else:
                        waited = (read.t_ns - connect.t_ns) / 1e9
                        self.assertLess(waited, OFFER_WAIT_S - 0.05, "the HelloRecord came late")
                    self.type_a()
                    self.wait_keys(remote, KEY_A)
                    # Past the resend's wait and a HeldRecord's period: neither comes.
                    time.sleep(RESEND_WAIT_S + 0.5)
                    self.hotkey()
                    bye_then_close(self, remote)
                    self.assertEqual([d for _, d in remote.datagrams], KEY_A + [BYE])
                    self.assertEqual(len(remote.hellos), 1, "a HelloRecord after the acceptance")
                    self.wait_tip(READY_TIP)
                finally:
                    self.stop_velkan()
                    remote.close()
                    for vk, scan, ext in locks:  # the desktop's toggles back as they were
                        self.press(vk, scan, ext)

    def test_a_marked_hello_nobody_answers_goes_once_more_a_second_later(self):
        # An older VelkanR may have read the offer and the HelloRecord in one
        # read and dropped both: the same HelloRecord once more, and no more.
        remote = self.remote(1, reply=None)
        self.start_velkan(ini_values(self.port_no, [peer_ip(1)], Select=0x0C, PassWord="pw"))
        self.connect(remote, tip=None)
        remote.wait_hello(2, timeout=5)
        time.sleep(3 * RESEND_WAIT_S)
        first, second = remote.hellos
        self.assertEqual(first.raw, hello_bytes(0x80 | HELLO_FALLBACK, "pw"))
        self.assertEqual(second.raw, first.raw)
        self.assertEqual(second.conn, first.conn)
        self.assert_opening(remote, first, offered=True)
        self.assertEqual(len(data_events(remote, first.conn)), 3, "offer, HelloRecord, HelloRecord")
        apart = (second.t_ns - first.t_ns) / 1e9
        self.assertGreaterEqual(apart, RESEND_WAIT_S - 0.1)
        self.assertLess(apart, 2 * RESEND_WAIT_S)

    def test_protect_2_refuses_an_older_remote_pc_without_a_hello(self):
        remote = self.remote(1)
        self.start_velkan(ini_values(self.port_no, [peer_ip(1)], Select=0x0C, PassWord="pw",
                                     Protect=2))
        self.hotkey()
        offer = remote.wait_event("data", timeout=15)
        self.assertEqual(len(offer.data), OFFER_LEN, offer)
        self.assertEqual(offer.data[:4], offer_header(requires=True))
        self.expect_box("【 127.0.0.2 】は暗号化に対応していないため、接続しませんでした")
        self.assertEqual(self.tip(), READY_TIP)
        self.type_a()
        time.sleep(RESEND_WAIT_S + 0.5)
        self.assertEqual(remote.hellos, [])
        self.assertEqual(data_events(remote), [offer], "a record after the offer")
        self.assertEqual(remote.datagrams, [])
        self.assert_no_box()

    def test_protect_2_with_an_empty_password_offers_nothing_and_says_why(self):
        remote = self.remote(1)
        self.start_velkan(ini_values(self.port_no, [peer_ip(1)], Select=0x0C, Protect=2))
        self.hotkey()
        remote.wait_event("connect", timeout=15)
        self.expect_box("PassWordが空のため、【 127.0.0.2 】と暗号化した接続ができません")
        self.assertEqual(self.tip(), READY_TIP)
        # Its link closed at once, so a VelkanR's one slot is free again.
        remote.wait_event("close", timeout=5)
        self.assertEqual(data_events(remote), [])

    def test_extended_key_as_hotkey(self):
        # data0 205 = scan code 0x4D + 128: the Right arrow, not the keypad's 6.
        remote = self.remote(1)
        self.start_velkan(ini_values(self.port_no, [peer_ip(1)], Select=0x0C, data0=205))
        since = peer.now_ns()
        self.press(0x66, 0x4D)
        time.sleep(1.0)
        self.assertEqual(remote.tcp_events, [], "keypad 6 started a check or a connection")
        self.connect(remote, press=lambda: self.press(0x27, 0x4D, ext=True), since=since)
        self.press(0x27, 0x4D, ext=True)
        connection_closed(remote)
        self.wait_tip(READY_TIP)

    def test_hotkey_with_modifier_needs_exactly_it(self):
        remote = self.remote(1)
        self.start_velkan(ini_values(self.port_no, [peer_ip(1)], Select=0x0C, etc0=1))
        since = peer.now_ns()
        self.hotkey()
        time.sleep(1.5)
        self.assertEqual(remote.tcp_events, [], "F12 alone started a check or a connection")
        self.assert_no_box()
        f12 = [e for e in self.probe.events() if e.kind == "K" and e.vk == VK_F12]
        self.assertEqual(len(f12), 2, "F12 alone is not the hotkey and goes on: %s" % f12)

        # More modifiers than asked for are not the hotkey either.
        self.desktop.keys((VK_LCONTROL, SCAN_CONTROL), (0xA0, 0x2A), (VK_F12, SCAN_F12),
                          (VK_F12, SCAN_F12, True), (0xA0, 0x2A, True), (VK_LCONTROL, SCAN_CONTROL, True))
        time.sleep(1.0)
        self.assertEqual(remote.tcp_events, [], "Ctrl+Shift+F12 started a check or a connection")

        self.probe.clear()
        self.connect(remote, since=since, press=lambda: self.desktop.keys(
            (VK_LCONTROL, SCAN_CONTROL), (VK_F12, SCAN_F12), (VK_F12, SCAN_F12, True),
            (VK_LCONTROL, SCAN_CONTROL, True)))
        seen = [(e.vk, e.up) for e in self.probe.events() if e.kind == "K" and e.extra == 0]
        self.assertNotIn(VK_F12, [vk for vk, _ in seen], "the hotkey's own events are swallowed")
        self.assertIn((VK_LCONTROL, False), seen)

    def test_refusals_are_reported_and_the_others_still_get_input(self):
        accepting = self.remote(1)
        by_password = self.remote(2, reply=peer.refuse(b"PW"))
        by_other = self.remote(3, reply=peer.refuse(b"WA"))
        self.start_velkan(ini_values(self.port_no, [peer_ip(1), peer_ip(2), peer_ip(3)],
                                     Select=0x0C, PassWord="x"))
        self.connect(accepting, by_password, by_other)
        expected = {
            "パスワード不一致により、【 127.0.0.3 】から接続を拒否されました",
            "【 127.0.0.4 】から接続を拒否されました",
        }
        # The second box opens inside the first one's message loop; both stay.
        deadline = time.monotonic() + 10
        boxes = []
        while time.monotonic() < deadline:
            boxes = self.program_boxes()
            if len(boxes) >= 2 and all(b.icon not in ("none", "unknown") for b in boxes):
                break
            time.sleep(0.1)
        self.assertEqual({b.text for b in boxes}, expected)
        self.assertEqual([b.icon for b in boxes], ["error", "error"])
        for box in boxes:  # the newest first
            self.desktop.close_box(box)
        self.type_a()
        self.wait_keys(accepting, KEY_A)
        time.sleep(0.3)
        self.assertEqual(by_password.datagrams, [])
        self.assertEqual(by_other.datagrams, [])
        # The refusing PCs keep their TCP connection until the connection ends.
        for remote in (by_password, by_other):
            self.assertIn(remote.hellos[-1].conn, remote.open_connections())
        self.hotkey()
        for remote in (accepting, by_password, by_other):
            connection_closed(remote)
        self.assertEqual(by_password.datagrams, [])

    def test_attempt_that_no_pc_took_ends_itself_and_one_press_retries(self):
        # Refused or failed everywhere: Velkan ends the attempt itself, which
        # frees the remote PC's one connection at once (before the refusal's box
        # is closed), and the next single press starts anew.
        cases = [("password", peer.refuse(b"PW"),
                  "パスワード不一致により、【 127.0.0.2 】から接続を拒否されました"),
                 ("other", peer.refuse(b"WA"), "【 127.0.0.2 】から接続を拒否されました"),
                 ("requires protection", peer.refuse(b"SR"),
                  "【 127.0.0.2 】は暗号化した接続だけを受け付けるため、接続を拒否されました"),
                 ("connect failed", None, None)]
        for name, reply, box in cases:
            with self.subTest(name):
                try:
                    if reply is None:
                        closed = answer_the_check_only(self, peer_ip(1), self.port_no)
                    else:
                        remote = self.remote(1, reply=reply)
                    self.start_velkan(ini_values(self.port_no, [peer_ip(1)], Select=0x0C))
                    self.probe.clear()
                    self.hotkey()
                    if reply is None:
                        self.assertTrue(closed.wait(15), "no availability check")
                    else:
                        remote.wait_hello(timeout=15)
                        connection_closed(remote)  # the box is still open
                        self.expect_box(box)
                    # Ended as a press ends it: the local keys are released.
                    self.probe.wait_for(lambda e: e.kind == "M" and e.msg == 0x0202 and e.extra == 0)
                    self.assertEqual(release_sequences(self.probe.events()), 1)
                    self.assertEqual(self.tip(), READY_TIP)
                    if reply is None:
                        remote = self.remote(1)
                    self.hotkey()
                    remote.wait_hello(2 if reply else 1, timeout=15)
                    if reply is not None:
                        self.expect_box(box)
                    else:
                        self.wait_tip(CONNECTED_TIP)
                finally:
                    self.stop_velkan()
                    for close in reversed(self.closers):
                        close()
                    self.closers = []

    def test_refusal_waits_for_the_connects_still_under_way(self):
        # One refuses while the other has not answered yet: the attempt stands
        # until the last one is done, then ends by itself.
        refusing = self.remote(1, reply=peer.refuse(b"PW"))
        pending = self.remote(2, reply=None)
        self.start_velkan(ini_values(self.port_no, [peer_ip(1), peer_ip(2)], Select=0x0C))
        self.connect(refusing, pending, tip=None)
        self.expect_box("パスワード不一致により、【 127.0.0.2 】から接続を拒否されました")
        time.sleep(1.0)
        self.assertIn(refusing.hellos[-1].conn, refusing.open_connections())
        pending.drop()
        connection_closed(refusing)
        self.assertEqual(self.tip(), READY_TIP)
        self.assert_no_box()

    def test_each_press_without_a_registered_pc_says_so(self):
        # Velkan answers the library after a start that left nothing under way,
        # so the next press is a start again, not the end of the last one.
        self.start_velkan(ini_values(self.port_no, Select=0x0C))
        for _ in range(2):
            self.hotkey()
            self.expect_box("リモートＰＣの登録がありません", icon="warning")

    def test_press_during_the_check_ends_the_attempt(self):
        # The second PC does not answer, so the check takes its 2 s.
        remote = self.remote(1)
        self.silent(2)
        self.start_velkan(ini_values(self.port_no, [peer_ip(1), peer_ip(2)], Select=0x0C))
        self.hotkey()
        remote.wait_event("connect", timeout=15)  # the check's connect
        time.sleep(0.3)
        self.hotkey()
        time.sleep(4.0)
        # Its connect was closed before a HelloRecord, and no second check ran.
        since = peer.now_ns()
        self.assertEqual(remote.hellos, [])
        self.assertEqual(sum(e.kind == "connect" for e in remote.tcp_events), 2)
        self.assertEqual(remote.open_connections(), [])
        self.assertEqual(self.tip(), READY_TIP)
        self.connect(remote, since=since)

    def test_last_move_before_the_switch_off_is_sent(self):
        # Velkan is held up in a check (the second PC does not answer) while the
        # pointer moves, the hotkey ends the connection and the pointer moves on:
        # the move that came before the hotkey still reaches the remote PC.
        remote = self.remote(1)
        self.silent(2)
        self.start_velkan(ini_values(self.port_no, [peer_ip(1), peer_ip(2)], Select=0x0C))
        self.connect(remote)
        checks = sum(e.kind == "connect" for e in remote.tcp_events)
        self.desktop.post("Velkan", MSG_SWITCH, 0, SWITCH_START)
        # Its check has reached the first PC: Velkan now waits for the second.
        remote.wait_event("connect", count=checks + 1)
        self.desktop.mouse(0x8001, 16384, 16384)
        self.hotkey()
        self.desktop.mouse(0x8001, 32768, 16384)
        bye_then_close(self, remote)
        moves = [d for _, d in remote.datagrams if d[:1] == b"\x80"]
        self.assertEqual(moves, [b"\x80" + struct.pack("<hh", 320, 256)])
        self.assertEqual([d for _, d in remote.datagrams][-1], BYE)

    def test_password_too_long_for_the_record_is_not_sent(self):
        # The record holds at most 255 bytes of it; it is not sent cut short.
        remote = self.remote(1)
        velkan = self.start_velkan(ini_values(self.port_no, [peer_ip(1)], Select=0x0C,
                                              PassWord="p" * 256))
        self.desktop.close_box(self.desktop.wait_box("Velkan", "PassWord", timeout=15))
        self.hotkey()
        remote.wait_event("connect", count=2, timeout=15)
        time.sleep(1.0)
        self.assertEqual(remote.hellos, [])
        self.assertEqual([e for e in remote.tcp_events if e.kind == "data"], [])
        self.assertTrue(velkan.alive())
        self.assertEqual(self.tip(), READY_TIP)

    def test_peer_with_version_above_1000_is_dropped(self):
        not_velkanr = self.remote(1, reply=peer.accept(version=1001))
        highest = self.remote(2, reply=peer.accept(version=1000))
        self.start_velkan(ini_values(self.port_no, [peer_ip(1), peer_ip(2)], Select=0x0C))
        self.connect(not_velkanr, highest)
        self.expect_box("リモートＰＣがVelkanRではありません")
        bye_then_close(self, not_velkanr)
        self.assertEqual([d for _, d in not_velkanr.datagrams], [BYE])
        self.wait_tip(CONNECTED_TIP)
        self.type_a()
        self.wait_keys(highest, KEY_A)
        self.assertEqual([d for _, d in not_velkanr.datagrams], [BYE])
        self.assertIn(highest.hellos[-1].conn, highest.open_connections())

    def test_a_peer_that_is_no_velkanr_after_a_good_one_costs_the_good_one_no_key(self):
        good = self.remote(1)
        not_velkanr = self.remote(2, reply=peer.accept(version=1001))
        self.start_velkan(ini_values(self.port_no, [peer_ip(1), peer_ip(2)], Select=0x0C))
        self.connect(good, not_velkanr)
        self.wait_joined(good)
        box = self.wait_box("リモートＰＣがVelkanRではありません", "error")
        self.type_a_times(10)  # while the box is up
        self.wait_a_records(good, 20)
        self.desktop.close_box(box)
        self.type_a_times(10)
        self.wait_a_records(good, 40)
        self.assertEqual(self.tip(), CONNECTED_TIP)
        self.assertEqual([d for _, d in not_velkanr.datagrams], [BYE])

    def test_a_refusal_a_failed_connect_and_a_close_while_typing_cost_the_others_nothing(self):
        staying = [self.remote(1), self.remote(2)]
        leaving = self.remote(3)
        self.start_velkan(ini_values(self.port_no, [peer_ip(n) for n in range(1, 6)], Select=0x0C))
        self.connect(*staying, leaving)
        self.wait_joined(*staying, leaving)
        self.type_a_times(10)
        # PCs 4 and 5 come up, and a second trigger adds them: 4 refuses, the
        # connect to 5 fails; then 3 closes its connection.
        refusing = self.remote(4, reply=peer.refuse(b"PW"))
        failing = answer_the_check_only(self, peer_ip(5), self.port_no)
        self.desktop.post("Velkan", MSG_SWITCH, 0, SWITCH_START)
        self.type_a_times(10)
        refusing.wait_hello(timeout=15)
        self.assertTrue(failing.wait(15), "no availability check of PC 5")
        box = self.wait_box("【 127.0.0.5 】から接続を拒否されました", "error")
        self.type_a_times(10)  # while the refusal's box is up
        leaving.drop()
        self.type_a_times(10)
        self.desktop.close_box(box)
        self.type_a_times(10)
        for remote in staying:
            self.wait_a_records(remote, 100)
        # The PC that left got a beginning of the same records, nothing twice
        # (its leave may fall between a press and its release).
        left = self.a_records(leaving)
        self.assertEqual(left, (KEY_A * len(left))[:len(left)])
        self.assertEqual(refusing.datagrams, [])
        self.assertEqual(self.tip(), CONNECTED_TIP)
        self.hotkey()
        for remote in staying:
            bye_then_close(self, remote)

    def test_a_connection_after_a_stopped_one_is_mirrored(self):
        remote = self.remote(1)
        self.start_velkan(ini_values(self.port_no, [peer_ip(1)], Select=0x0C))
        for connection in range(2):
            self.connect(remote)
            self.wait_joined(remote)
            self.type_a_times(2)
            self.wait_a_records(remote, 4 * (connection + 1))
            self.hotkey()
            self.wait_tip(READY_TIP)
        self.type_a_times(1)  # between connections: nobody gets it
        time.sleep(0.3)
        self.assertEqual(len(self.a_records(remote)), 8)

    def test_a_lock_key_pressed_before_the_acceptance_is_lined_up_on_that_pc(self):
        # The HelloRecord lined the remote PC up with this PC's lock keys; a
        # press before its acceptance toggles only this PC, so the remote PC
        # gets that lock key's own records once it joins.
        pressed = threading.Event()

        def accept_once_pressed(hello):
            pressed.wait(30)  # set by the test, however slow the desktop is
            return peer.accept()
        remote = self.remote(1, reply=accept_once_pressed)
        self.start_velkan(ini_values(self.port_no, [peer_ip(1)], Select=0x0C))
        try:
            self.connect(remote, tip=None)
            self.probe.clear()
            toggled = self.desktop.keystate(0x91)[0]
            self.press(0x91, 0x46)
            # Velkan's hook is asked before the probe's: both have seen it, and
            # the desktop has toggled, before the acceptance.
            self.probe.wait_for(lambda e: e.kind == "K" and e.vk == 0x91 and e.up)
            harness.until(lambda: self.desktop.keystate(0x91)[0] != toggled, "Scroll Lock never toggled")
            pressed.set()
            self.wait_tip(CONNECTED_TIP)
            self.wait_joined(remote)
            # Toggled there once: one press, then its release (a release the hook
            # saw late may come once more, which toggles nothing).
            scroll = [d for d in key_datagrams(remote) if d[1] == 0x91]
            self.assertEqual(scroll[:2], [b"\x01\x91\x46", b"\x41\x91\x46"])
            self.assertEqual(set(scroll[2:]) - {b"\x41\x91\x46"}, set(), scroll)
        finally:
            self.press(0x91, 0x46)  # the desktop's toggle back as it was

    def test_hotkey_end_says_bye_and_releases_local_keys(self):
        remotes = [self.remote(1), self.remote(2)]
        self.start_velkan(ini_values(self.port_no, [peer_ip(1), peer_ip(2)], Select=0x0C))
        self.connect(*remotes)
        self.probe.clear()
        self.hotkey()
        for remote in remotes:
            bye_then_close(self, remote)
        self.wait_tip(READY_TIP)
        self.probe.wait_for(lambda e: e.kind == "M" and e.msg == 0x0202 and e.extra == 0)
        releases = [e for e in self.probe.events() if is_release_key(e)]
        self.assertEqual([e.vk for e in releases], [0x11, 0x10, 0x12, 0x2E, 0x2D, 0xA2, 0xA0, 0xA4,
                                                     0xA3, 0xA1, 0xA5])
        self.assertTrue(all(e.injected for e in releases))
        self.assertEqual(release_sequences(self.probe.events()), 1)
        # Not connected any more: typing reaches nobody.
        self.type_a()
        time.sleep(0.5)
        for remote in remotes:
            self.assertEqual(key_datagrams(remote), [])

    def test_release_runs_once_after_the_last_tcp_close(self):
        first, second = self.remote(1), self.remote(2)
        self.start_velkan(ini_values(self.port_no, [peer_ip(1), peer_ip(2)], Select=0x0C))
        self.connect(first, second)
        self.wait_joined(first, second)
        self.probe.clear()
        first.close()  # its VelkanR ends: its connection closes, nothing listens there
        time.sleep(0.7)
        self.assertEqual(release_sequences(self.probe.events()), 0)
        self.assertEqual(self.tip(), CONNECTED_TIP)
        # Still connected; the first PC has left it and gets nothing more.
        self.type_a()
        self.wait_a_records(second, 2)
        self.assertEqual(self.a_records(first), [])

        second.drop()
        self.wait_tip(READY_TIP)
        self.probe.wait_for(lambda e: e.kind == "M" and e.msg == 0x0202 and e.extra == 0)
        time.sleep(0.7)
        self.assertEqual(release_sequences(self.probe.events()), 1)
        self.type_a()
        time.sleep(0.5)
        self.assertEqual(self.a_records(second), KEY_A, "typed after the end")

    def test_exit_during_a_connection_says_bye_first(self):
        for how, message in (("send", WM_QUERYENDSESSION), ("post", WM_DESTROY)):
            with self.subTest(message=message):
                remotes = [self.remote(1), self.remote(2)]
                velkan = self.start_velkan(ini_values(self.port_no, [peer_ip(1), peer_ip(2)],
                                                      Select=0x0C))
                self.connect(*remotes)
                self.probe.clear()
                if how == "send":
                    self.assertEqual(self.desktop.send("Velkan", message, 0, 0), 1,
                                     "Windows may end")
                else:
                    self.desktop.post("Velkan", message, 0, 0)
                try:
                    self.assertEqual(velkan.wait(20), 0)
                    for remote in remotes:
                        bye_then_close(self, remote)
                    self.assertTrue(self.icon_deleted(), "the tray icon is left behind")
                    self.probe.wait_for(lambda e: e.kind == "M" and e.msg == 0x0202 and e.extra == 0)
                    time.sleep(0.3)
                    self.assertEqual(release_sequences(self.probe.events()), 1)
                finally:
                    self.stop_velkan()
                    for remote in remotes:
                        remote.close()

    def test_replies_of_another_shape_change_nothing(self):
        # 4 and 6 bytes, and a 5-byte reply that starts with 0x01: none is an answer.
        remotes = [self.remote(1, reply=peer.accept()[:4]), self.remote(2, reply=peer.accept() + b"\0"),
                   self.remote(3, reply=b"\x01" + peer.accept()[1:])]
        self.start_velkan(ini_values(self.port_no, [peer_ip(n) for n in (1, 2, 3)], Select=0x0C))
        self.connect(*remotes, tip=None)
        time.sleep(1.0)
        self.assertEqual(self.tip(), READY_TIP)
        self.assert_no_box()
        self.type_a()
        time.sleep(0.3)
        for remote in remotes:
            self.assertEqual(remote.datagrams, [], remote.ip)

    def test_select_decides_what_is_mirrored(self):
        for select in (0x04, 0x08):
            with self.subTest(select=select):
                remote = self.remote(1)
                try:
                    self.start_velkan(ini_values(self.port_no, [peer_ip(1)], Select=select))
                    self.connect(remote)
                    self.probe.clear()
                    # Typed, then injected by a VelkanR on this PC (249) and with the
                    # echo mark of older Velkan builds (241): only the first is the user's.
                    for extra in (0, 249, 241):
                        self.desktop.keys((VK_A, SCAN_A, False, False, extra),
                                          (VK_A, SCAN_A, True, False, extra))
                    # The same position twice: the second move is not sent, the click is.
                    self.desktop.mouse(0x8001, 16384, 16384)
                    self.desktop.mouse(0x8001, 16384, 16384)
                    self.desktop.mouse(0x0002)
                    self.desktop.mouse(0x0004)
                    self.desktop.mouse(0x8001, 32768, 16384, extra=249)  # elsewhere, not ours
                    self.probe.wait_for(lambda e: e.kind == "M" and e.msg == 0x0202)
                    time.sleep(0.5)
                    moves = [e for e in self.probe.events() if e.kind == "M" and e.msg == 0x200]
                    self.assertEqual(len(moves), 3, "the hooks saw every move")
                    keyboard, mouse = select & 0x04, select & 0x08
                    self.assertEqual(key_datagrams(remote), KEY_A if keyboard else [])
                    sent = [d for _, d in remote.datagrams if d[0] & 0x80]
                    if mouse:
                        self.assertEqual(sent[0], b"\x80" + struct.pack("<hh", 320, 256))
                        self.assertEqual([d[0] for d in sent], [0x80, 0x81, 0x82])
                    else:
                        self.assertEqual(sent, [])
                finally:
                    self.stop_velkan()
                    remote.close()

    def test_hooks_removed_behind_velkans_back_end_the_connection_and_are_installed_again(self):
        # As after a stall past the system's hook time-out: no hook is called,
        # and nothing tells Velkan. What was released meanwhile went unseen, so
        # the connection ends as at a lock; the hooks are back for the next one.
        remote = self.remote(1)
        try:
            self.start_velkan(ini_values(self.port_no, [peer_ip(1)], Select=0x04))
            self.connect(remote)
            dropped = int(self.desktop.ui.cmd("dropthreads", "Velkan")[0])
            self.assertGreater(dropped, 0)
            # The hooks go with their thread, which ends once it takes the
            # message: until fewer threads take one, a key may still reach them.
            harness.until(lambda: int(self.desktop.ui.cmd("dropthreads", "Velkan")[0]) < dropped,
                          "the hook thread never ended")
            # Typing on without a pause must not hide the loss.
            deadline = time.monotonic() + 8
            while not [d for _, d in remote.datagrams if d == BYE] and time.monotonic() < deadline:
                self.type_a()
                time.sleep(0.1)
            bye_then_close(self, remote)
            self.assertEqual(key_datagrams(remote), [], "a key typed without the hooks was mirrored")
            # The hooks are back before the connection ends: the hotkey and the keys work.
            self.wait_tip(READY_TIP)
            self.connect(remote)
            self.type_a()
            self.wait_keys(remote, KEY_A)
        finally:
            self.stop_velkan()
            remote.close()

    def test_lock_keys_while_connected(self):
        # An old remote PC (platform code 1100) takes Shift + Caps Lock as two
        # records, once per press: its auto-repeat sends nothing, and Shift let
        # go before the key does not change what the press was.
        remote = self.remote(1, reply=peer.accept(platform=1100))
        self.start_velkan(ini_values(self.port_no, [peer_ip(1)], Select=0x0C))
        self.connect(remote)
        before = {vk: self.desktop.keystate(vk)[0] for vk, _, _ in LOCKS}
        self.probe.clear()
        self.desktop.keys((0xA0, 0x2A), (0x14, 0x3A), (0x14, 0x3A), (0xA0, 0x2A, True),
                          (0x14, 0x3A, True))
        expected = [b"\x01\xa0\x2a", b"\x01\x14\x3a", b"\x41\x14\x3a", b"\x41\xa0\x2a",
                    b"\x41\x14\x3a"]
        self.wait_keys(remote, expected)
        self.desktop.keys((0x90, 0x45, False, True), (0x90, 0x45, True, True),
                          (0x91, 0x46), (0x91, 0x46, True))
        expected += [b"\x21\x90\x45", b"\x61\x90\x45", b"\x01\x91\x46", b"\x41\x91\x46"]
        self.wait_keys(remote, expected)
        # This PC toggles from the user's own presses, once each, and holds none
        # of them; Velkan presses nothing here.
        for vk, _, _ in LOCKS:
            harness.until(lambda: self.desktop.keystate(vk)[0] != before[vk],
                          "lock key %#x toggled once here" % vk)
            self.assertFalse(self.desktop.async_down(vk), "%#x held here" % vk)
        self.assertFalse([e for e in self.probe.events() if e.kind == "K" and e.extra == 241])
        self.assertEqual(len(key_datagrams(remote)), len(expected))


if __name__ == "__main__":
    unittest.main()
