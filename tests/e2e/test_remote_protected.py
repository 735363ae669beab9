"""VelkanR's protected link against a native Velkan that speaks it (link_peer):
the challenge, the proof checked without the password on the wire, the sealed
datagrams of the session alone (no plain ByeRecord, replay or forgery counts;
a sealed ByeRecord ends it), the HeldRecord's releases; and an older local
program that speaks only the plain records, under each protection."""
import struct
import time
import unittest

import peer
from peer import LDOWN, key_record, mouse_record
from protected_peer import ProtectedPeer
from remote_fixture import (ACCEPT_REPLY, CONNECTED, PORT_NO, REFUSE_PASSWORD, WAITING,
                            RemoteCase, hello, send_all)

PASSWORD = "Secret"
CHALLENGE_LEN, PROTECTED_REPLY_LEN = 40, 41
REFUSE_UNPROTECTED = bytes([0x15, 0x53, 0x52, 0x00, 0x00])
ITERATIONS = 100000
WM_LBUTTONDOWN, WM_LBUTTONUP = 0x201, 0x202
PRESS_A, RELEASE_A = key_record(0x41, 0x1E), key_record(0x41, 0x1E, up=True)
MARKER = key_record(0x42, 0x30)


def held_record(keys=(), buttons=0):
    """0x02, the bitmap of held virtual keys (32 bytes), the buttons held."""
    bitmap = bytearray(32)
    for vk in keys:
        bitmap[vk // 8] |= 1 << (vk % 8)
    return bytes([0x02]) + bytes(bitmap) + bytes([buttons])


class ProtectedTest(RemoteCase):

    running_ini = {"PortNo": "45551", "PassWord": PASSWORD}  # no Protect: the offer

    def tearDown(self):
        super().tearDown()
        self.close_program_boxes()

    def protected_peer(self):
        p = ProtectedPeer(self.desktop.ip, PORT_NO).connect()
        self.closers.append(p.close)
        return p

    def begin(self, password=PASSWORD):
        """A protected session accepted; returns the peer."""
        p = self.protected_peer()
        challenge = p.offer()
        self.assertEqual(len(challenge), CHALLENGE_LEN, challenge)
        self.assertEqual(challenge[:4], b"C\x01\x00\x00")
        self.assertEqual(struct.unpack_from("<I", challenge, 4)[0], ITERATIONS)
        reply, verified = p.proof("LOCALPC", password)
        self.assertEqual(len(reply), PROTECTED_REPLY_LEN, reply)
        self.assertEqual(reply[:4], b"A\x01\x00\x00")
        self.assertEqual(reply[4:9], ACCEPT_REPLY)
        self.assertTrue(verified)
        self.wait_tip(CONNECTED)
        self.wait_listening(PORT_NO, udp=True)
        self.settle()
        self.probe.clear()
        return p

    def handled(self, p):
        """A sealed marker key pressed and released, and waited for; the events before it."""
        p.seal(MARKER)
        p.seal(key_record(0x42, 0x30, up=True))
        self.wait_injected(lambda e: e.kind == "K" and e.vk == 0x42 and e.up)
        return [e for e in self.injected() if not (e.kind == "K" and e.vk == 0x42)]

    def test_protected_session_is_typed_into_and_the_password_never_sent(self):
        p = self.begin()
        p.seal(PRESS_A)
        p.seal(RELEASE_A)
        p.seal(key_record(0x2E, 0x53, ext=True))
        p.seal(key_record(0x2E, 0x53, up=True, ext=True))
        events = self.handled(p)
        self.assertEqual(self.keys(events), [(0x41, 0x1E, False), (0x41, 0x1E, True),
                                             (0x2E, 0x53, False), (0x2E, 0x53, True)])
        self.assertTrue(all(e.injected for e in events))
        self.assertNotIn(PASSWORD.encode(), p.sent_tcp())
        p.close()
        self.wait_tip(WAITING)
        self.wait_listening(PORT_NO, udp=True, present=False)

    def test_wrong_password_is_refused_and_never_sent(self):
        p = self.protected_peer()
        self.assertEqual(len(p.offer()), CHALLENGE_LEN)
        reply, verified = p.proof("LAB-PC-07", "secret")
        self.assertEqual(reply, REFUSE_PASSWORD)
        self.assertFalse(verified)
        box = self.wait_box("からの接続をパスワード不一致で拒否しました", "warning")
        self.assertEqual(box.text, "[ LAB-PC-07 ] からの接続をパスワード不一致で拒否しました")
        self.assertNotIn(b"secret", p.sent_tcp())
        self.assertEqual(self.tip(), WAITING)
        # A further proof needs a new challenge; the same connection then gets in.
        self.assertEqual(len(p.offer()), CHALLENGE_LEN)
        reply, verified = p.proof("LOCALPC", PASSWORD)
        self.assertTrue(verified)
        self.wait_tip(CONNECTED)

    def test_only_sealed_datagrams_of_the_session_count(self):
        p = self.begin()
        pressed = p.seal(PRESS_A)
        forged = bytearray(pressed)
        forged[-1] ^= 0x01
        self.wait_injected(lambda e: e.kind == "K" and e.vk == 0x41)
        p.send_udp(peer.bye_record())             # a plain ByeRecord
        p.send_udp(RELEASE_A)                     # a plain release
        p.send_udp(pressed)                       # the same sealed press again
        p.send_udp(bytes(forged))                 # changed
        p.send_udp(b"\xC0" + (500).to_bytes(8, "big") + bytes(19))  # a number ahead, no tag
        p.send_udp(bytes(7))                      # longer than any plain record
        events = self.handled(p)
        self.assertEqual(self.keys(events), [(0x41, 0x1E, False)])
        self.assertEqual(self.tip(), CONNECTED)
        self.probe.clear()
        p.seal(peer.bye_record())
        self.wait_tip(WAITING)
        self.wait_listening(PORT_NO, udp=True, present=False)
        self.wait_injected(lambda e: e.kind == "K" and e.vk == 0x41 and e.up)  # A let go
        self.assertEqual(p.read(5000), b"")  # the TCP connection ends too

    def test_the_pointer_is_placed_only_by_a_sealed_position_record(self):
        # The proof's HelloRecord gives the local screen as 1920 x 1080 (link_peer's).
        self.desktop.set_cursor(5, 7)
        p = self.begin()
        p.send_tcp(peer.position_record(960, 540))   # plain, on the TCP link
        p.send_udp(peer.position_record(960, 540))   # plain, as a datagram
        self.handled(p)
        self.assertEqual(self.desktop.cursor(), (5, 7))
        p.seal(peer.position_record(960, 540))
        deadline = time.monotonic() + 5
        while self.desktop.cursor() == (5, 7) and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertNotEqual(self.desktop.cursor(), (5, 7))
        self.assertEqual(self.tip(), CONNECTED)

    def test_held_record_releases_what_the_local_pc_no_longer_holds(self):
        p = self.begin()
        for record in (PRESS_A, key_record(0x10, 0x2A), mouse_record(LDOWN)):
            p.seal(record)
        self.wait_injected(lambda e: e.msg == WM_LBUTTONDOWN)
        self.settle()
        self.probe.clear()
        p.seal(held_record(keys=[0x10]))
        self.wait_injected(lambda e: e.msg == WM_LBUTTONUP)
        events = self.handled(p)
        self.assertEqual(self.keys(events), [(0x41, 0x1E, True)])
        self.assertEqual([e.msg for e in events if e.kind == "M"], [WM_LBUTTONUP])
        self.assertTrue(self.desktop.async_down(0x10))
        self.assertFalse(self.desktop.async_down(0x41))
        self.probe.clear()
        p.seal(held_record())
        self.wait_injected(lambda e: e.kind == "K" and e.vk == 0x10 and e.up)
        self.assertEqual(self.tip(), CONNECTED)

    def test_plain_fallback_after_a_challenge_is_accepted_as_before(self):
        # A Velkan whose challenge came too late goes on with its marked HelloRecord.
        p = self.protected_peer()
        self.assertEqual(len(p.offer()), CHALLENGE_LEN)
        mark = self.tray.mark()
        p.send_tcp(peer.hello_record("LOCALPC", PASSWORD, flags=0x20))
        self.assertEqual(p.read(5000), ACCEPT_REPLY)
        # Shown as what it is: a new Velkan without protection.
        self.wait_tip("【 LOCALPC と接続中（暗号化なし）】VelkanR Ver.2.02")
        self.assertEqual([b[0] for b in self.tray.balloons(mark)], ["[ LOCALPC ] との接続は暗号化されていません"])
        self.wait_listening(PORT_NO, udp=True)
        self.settle()
        self.probe.clear()
        p.send_udp(PRESS_A)  # a plain session: plain records count
        self.wait_injected(lambda e: e.kind == "K" and e.vk == 0x41)
        p.send_udp(peer.bye_record())
        self.wait_tip(WAITING)

    def test_older_local_program_as_before(self):
        local = self.local()
        self.assertEqual(hello(local, "secret"), REFUSE_PASSWORD)
        self.wait_box("からの接続をパスワード不一致で拒否しました", "warning")
        self.assertEqual(hello(local, PASSWORD), ACCEPT_REPLY)
        self.wait_tip(CONNECTED)
        self.wait_listening(PORT_NO, udp=True)
        self.settle()
        self.probe.clear()
        send_all(local, PRESS_A, RELEASE_A, MARKER, pause=0.01)
        self.wait_injected(lambda e: e.kind == "K" and e.vk == 0x42)
        self.assertEqual(self.keys()[:2], [(0x41, 0x1E, False), (0x41, 0x1E, True)])
        local.bye()
        self.wait_tip(WAITING)
        self.assertTrue(local.closed(timeout=5))


class PoliciesTest(RemoteCase):
    """Protect=2 and Protect=0, each with its own start."""

    def tearDown(self):
        super().tearDown()
        self.close_program_boxes()
        self.stop_remote()

    def start(self, protect):
        self.start_remote(ini={"PortNo": "45551", "PassWord": PASSWORD, "Protect": protect})
        self.wait_tip(WAITING)

    def test_required_refuses_an_older_local_program_and_serves_a_new_one(self):
        self.start("2")
        local = self.local()
        self.assertEqual(hello(local, PASSWORD), REFUSE_UNPROTECTED)
        box = self.wait_box("暗号化されていない接続を拒否しました", "warning")
        self.assertEqual(box.text, "[ LOCALPC ] からの暗号化されていない接続を拒否しました")
        self.assertEqual(self.tip(), WAITING)
        local.close()
        p = ProtectedPeer(self.desktop.ip, PORT_NO).connect()
        self.closers.append(p.close)
        challenge = p.offer()
        self.assertEqual(challenge[:4], b"C\x01\x01\x00")  # VelkanR requires
        reply, verified = p.proof("LOCALPC", PASSWORD)
        self.assertTrue(verified)
        self.wait_tip(CONNECTED)

    def test_off_answers_no_offer_as_an_older_remote(self):
        self.start("0")
        p = ProtectedPeer(self.desktop.ip, PORT_NO).connect()
        self.closers.append(p.close)
        self.assertIsNone(p.offer(ms=1000))  # Velkan waits half of that
        p.send_tcp(peer.hello_record("LOCALPC", PASSWORD, flags=0x20))  # the fallback
        self.assertEqual(p.read(5000), ACCEPT_REPLY)
        self.wait_tip(CONNECTED)


if __name__ == "__main__":
    unittest.main()
