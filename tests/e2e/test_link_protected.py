"""The protected link between a real Velkan and a real VelkanR, watched and
attacked from a third PC on the remote's segment (segment.py): what travels
is sealed and never holds the password; nothing the attacker sends, replays or
spoofs is typed or ends the session; each side's Protect against the other's
(and an older program's plain records, byte for byte); a lost release made good
by the HeldRecord; a remote seen protected that comes back plain is refused."""
import subprocess
import time
import unittest

import harness
import peer
import programs
from local_fixture import CONNECTED_TIP, READY_TIP, VelkanCase, ini_values, peer_ip
from remote_fixture import ACCEPT_REPLY
from segment import IPPROTO_TCP, IPPROTO_UDP, Segment

INJECTED_MARK = 249
PASSWORD = "Kagi7wd"
WAITING = programs.WAITING
SEALED_MARK = 0xC0
SEALED_KEY, SEALED_MOUSE, SEALED_HELD = 28, 30, 59
A = [(0x41, 0x1E, False, False), (0x41, 0x1E, True, False)]
C = [(0x43, 0x2E, False, False), (0x43, 0x2E, True, False)]
PLAIN_A = [peer.key_record(0x41, 0x1E), peer.key_record(0x41, 0x1E, up=True)]
OFFER_LEN, CHALLENGE_LEN, PROTECTED_REPLY_LEN = 20, 40, 41
REFUSE_UNPROTECTED = peer.refuse(b"SR")
HELLO_FALLBACK = 0x20

REQUIRES_TEXT = "【 %s 】は暗号化した接続だけを受け付けるため、接続を拒否されました"
UNPROTECTED_TEXT = "【 %s 】は暗号化に対応していないため、接続しませんでした"
DOWNGRADE_TEXT = "【 %s 】から暗号化の応答がないため、接続しませんでした（以前は暗号化して接続していました）"


def injected(probe):
    return [e for e in probe.events() if e.extra == INJECTED_MARK]


def typed(probe):
    return [(e.vk, e.scan, e.up, e.extended) for e in injected(probe) if e.kind == "K"]


class ProtectedLinkTest(VelkanCase):

    @classmethod
    def set_up_class(cls):
        super().set_up_class()
        cls.pc = cls.remote_pc("vklinkr", PASSWORD, netns="vklink", screen=(1024, 768))
        cls.pc.velkanr = None
        cls.pc.protect = None
        cls.segment = Segment(cls.pc)
        cls.add_class_closer(cls.segment.close)
        cls.tap = cls.segment.tap()

    def setUp(self):
        super().setUp()
        self.desktop.set_cursor(640, 512)

    def tearDown(self):
        super().tearDown()
        pc = self.pc
        for box in pc.boxes():
            pc.close_box(box)
        if pc.velkanr is not None and pc.velkanr.alive():
            pc.remote_tray.wait_tip(WAITING, timeout=15)

    # -- the two programs

    def start_velkanr(self, protect=None):
        """VelkanR running with that Protect (None: none in its file), started
        anew only when it runs with another one or not at all."""
        pc = self.pc
        if pc.velkanr is not None and pc.velkanr.alive() and pc.protect == protect:
            return
        if pc.velkanr is not None:
            pc.end_program(pc.velkanr, "VelkanR")
        values = {"PortNo": self.port_no, "PassWord": PASSWORD}
        if protect is not None:
            values["Protect"] = protect
        pc.write_ini("VelkanR.ini", "config", values)
        pc.protect = protect
        pc.velkanr = programs.start_velkanr(pc, self.port_no)
        pc.remote_tray.wait_tip(WAITING, timeout=15)

    def start(self, velkan_protect=None, velkanr_protect=None):
        self.stop_velkan()
        self.start_velkanr(velkanr_protect)
        values = {"Select": 0x0C, "PassWord": PASSWORD}
        if velkan_protect is not None:
            values["Protect"] = velkan_protect
        self.start_velkan(ini_values(self.port_no, [self.pc.ip], **values))

    def connect(self):
        """The hotkey, and both sides show the connection; VelkanR's lining up
        of its lock keys is over and forgotten."""
        self.hotkey()
        self.wait_tip(CONNECTED_TIP)
        self.pc.remote_tray.wait_tip("接続中", timeout=15)
        self.pc.remote_probe.settle(quiet=0.3)
        self.pc.remote_probe.clear()

    def disconnect(self):
        self.hotkey()
        self.wait_tip(READY_TIP)
        self.pc.remote_tray.wait_tip(WAITING, timeout=15)

    def type_and_wait(self, keys):
        """Keys typed on Velkan's desktop; returns once VelkanR injected them all."""
        before = len(typed(self.pc.remote_probe))
        self.desktop.keys(*keys)
        harness.until(lambda: len(typed(self.pc.remote_probe)) >= before + len(keys),
                      "the keys at VelkanR", timeout=10)

    def assert_nothing_mirrored(self):
        """A key typed on Velkan's desktop reaches VelkanR's desktop in no way."""
        self.pc.remote_probe.clear()
        self.desktop.keys(*A)
        time.sleep(1.0)  # an absence: nothing can be waited for
        self.assertEqual(injected(self.pc.remote_probe), [])
        self.assertIn(WAITING, self.pc.remote_tray.last_tip())

    # -- the wire

    def datagrams(self, since):
        """The UDP payloads from the local PC to VelkanR's port."""
        return [p for p in self.tap.seen(since, IPPROTO_UDP, self.segment.local_ip)
                if p.dport == self.port_no]

    def tcp(self, since, src):
        return [p.payload for p in self.tap.seen(since, IPPROTO_TCP, src)]

    def assert_never_on_the_wire(self, since, *needles):
        for packet in self.tap.seen(since):
            for needle in needles:
                self.assertNotIn(needle, packet.payload, packet)

    # -- the tests

    def test_a_protected_session_is_typed_into_and_everything_on_the_wire_is_sealed(self):
        self.start()
        mark = self.tap.mark()
        self.connect()
        self.type_and_wait(A)

        def held_records():
            return sum(len(p.payload) == SEALED_HELD for p in self.datagrams(mark))
        # A release that leaves nothing held is followed by three HeldRecords
        # (a press meanwhile ends them early).
        harness.until(lambda: held_records() == 3, "the HeldRecords after the key", timeout=10)
        self.desktop.mouse(0x8001, 16384, 16384)  # to (320, 256) of 1280 x 1024
        self.desktop.mouse(0x0002)
        self.desktop.mouse(0x0004)
        probe = self.pc.remote_probe
        probe.wait_for(lambda e: e.kind == "M" and e.extra == INJECTED_MARK and e.msg == 0x202,
                       timeout=10)
        self.assertEqual(typed(probe), A)
        moves = [e for e in injected(probe) if e.kind == "M"]
        self.assertEqual([e.msg for e in moves], [0x200, 0x201, 0x202])
        self.assertEqual((moves[0].x, moves[0].y), (320 * 1024 // 1280, 256 * 768 // 1024))
        self.assertTrue(all(e.injected for e in injected(probe)))
        harness.until(lambda: held_records() == 6, "the HeldRecords after the button", timeout=10)
        self.disconnect()  # its ByeRecord goes sealed too

        sent = [p.payload for p in self.datagrams(mark)]
        self.assertEqual({d[0] for d in sent}, {SEALED_MARK}, sent)
        lengths = [len(d) for d in sent]
        self.assertEqual(set(lengths), {SEALED_KEY, SEALED_MOUSE, SEALED_HELD}, lengths)
        self.assertGreaterEqual(lengths.count(SEALED_KEY), 3)  # A down, A up, the bye
        self.assertEqual(lengths.count(SEALED_MOUSE), 3)
        sequence = [int.from_bytes(d[1:9], "big") for d in sent]
        self.assertEqual(sequence, list(range(1, len(sent) + 1)))
        self.assertEqual(len(sent), len(self.tap.seen(mark, IPPROTO_UDP)), "UDP only to VelkanR's port")
        self.assert_never_on_the_wire(mark, PASSWORD.encode("cp932"), *PLAIN_A)

        # The handshake: offer, challenge, proof with an empty password, the protected reply.
        local = self.tcp(mark, self.segment.local_ip)
        remote = self.tcp(mark, self.pc.ip)
        self.assertEqual((len(local[0]), local[0][:2]), (OFFER_LEN, b"O\x01"), local)
        proofs = [r for r in local if r[:2] == b"P\x01"]
        self.assertEqual(len(proofs), 1, local)
        self.assertEqual(proofs[0][-2:], b"\t\x03")  # its HelloRecord: no password
        self.assertEqual([r for r in local if r[0] & 0x80 and r[-1] == 3], [], "a plain HelloRecord")
        self.assertEqual((len(remote[0]), remote[0][:2]), (CHALLENGE_LEN, b"C\x01"), remote)
        self.assertEqual((len(remote[1]), remote[1][:2]), (PROTECTED_REPLY_LEN, b"A\x01"), remote)

    def test_an_attacker_on_the_segment_types_nothing_and_ends_nothing(self):
        self.start()
        probe = self.pc.remote_probe
        udp = self.port_no
        key_b = peer.key_record(0x42, 0x30)
        sessions = []  # the sealed datagrams of each session, to its end
        for session in ("the same session", "the next session"):
            mark = self.tap.mark()
            self.connect()
            self.type_and_wait(A)
            sealed = [p for p in self.datagrams(mark) if p.payload[0] == SEALED_MARK]
            self.assertTrue(sealed, "nothing sealed seen")
            sport = sealed[0].sport
            local = self.segment.local_ip
            forged = bytearray(sealed[0].payload)
            forged[1:9] = (1000).to_bytes(8, "big")  # a number ahead, the tag of another
            attacks = [
                # First, while this session's numbers are still below most of those.
                ("the sealed datagrams of the session before", sessions[0] if sessions else [],
                 local, sport),
                ("a plain key from the attacker's address", [key_b], None, 40000),
                ("a plain key from the local PC's address, another port", [key_b], local, sport ^ 1),
                ("a plain key from the local PC's address and port", [key_b], local, sport),
                ("the sealed datagrams of this session again", None, local, sport),
                ("a sealed datagram of a number ahead", [bytes(forged)], local, sport),
                ("six bytes", [bytes([0x01, 0x42, 0x30, 0, 0, 0])], local, sport),
                ("a plain ByeRecord", [peer.bye_record()], local, sport),
            ]
            for what, payloads, src, from_port in attacks:
                if payloads is None:
                    payloads = [p.payload for p in self.datagrams(mark)]
                if not payloads:
                    continue
                with self.subTest(session=session, attack=what):
                    probe.clear()
                    for payload in payloads:
                        self.segment.send_udp(payload, udp, src, from_port)
                    # What the attacker sent is read before the key typed after it.
                    self.type_and_wait(C)
                    self.assertEqual(typed(probe), C)
                    self.assertEqual([e for e in injected(probe) if e.kind == "M"], [])
                    self.assertIn("接続中", self.pc.remote_tray.last_tip())
                    self.assertEqual(self.tip(), CONNECTED_TIP)
            self.disconnect()
            sessions.append([p.payload for p in self.datagrams(mark)
                             if p.sport == sport and p.payload[0] == SEALED_MARK])
        # Each session had keys of its own: the one before's datagrams differ.
        self.assertNotEqual(sessions[0][:2], sessions[1][:2])

    def test_each_protection_against_the_other(self):
        ip = self.pc.ip
        # (Velkan's Protect, VelkanR's, what comes of it); VelkanR Protect=0
        # and Velkan Protect=0 stand in for the older programs.
        cases = [(0, 2, "refused by VelkanR"), (2, 0, "refused by Velkan"),
                 (1, 0, "plain, marked"), (0, 1, "plain, as before")]
        plain_hellos = {}  # Velkan's Protect -> its HelloRecord
        for velkan_protect, velkanr_protect, outcome in cases:
            with self.subTest(velkan=velkan_protect, velkanr=velkanr_protect):
                self.start(velkan_protect, velkanr_protect)
                mark = self.tap.mark()
                if outcome.startswith("refused"):
                    self.hotkey()
                    text = (REQUIRES_TEXT if velkanr_protect == 2 else UNPROTECTED_TEXT) % ip
                    self.expect_box(text, "error")
                    self.assertEqual(self.tip(), READY_TIP)
                    local = self.tcp(mark, self.segment.local_ip)
                    remote = self.tcp(mark, ip)
                    if velkanr_protect == 2:
                        # A plain HelloRecord, answered with NAK "SR"; VelkanR says so.
                        self.assertEqual(len(local), 1, local)
                        self.assertEqual(local[0][0] & (0x80 | HELLO_FALLBACK), 0x80)
                        self.assertEqual(remote, [REFUSE_UNPROTECTED])
                        box = self.pc.wait_box("VelkanR", "からの暗号化されていない接続を拒否しました")
                        self.pc.close_box(box)
                    else:
                        # The offer went unanswered; no HelloRecord followed it.
                        self.assertEqual([(len(r), r[:1]) for r in local], [(OFFER_LEN, b"O")])
                        self.assertEqual(remote, [])
                    self.assert_nothing_mirrored()
                    self.assertEqual(self.datagrams(mark), [])
                    continue
                self.connect()
                self.type_and_wait(A)
                self.disconnect()
                local = self.tcp(mark, self.segment.local_ip)
                self.assertEqual(self.tcp(mark, ip), [ACCEPT_REPLY], "VelkanR's reply")
                self.assertEqual([p.payload for p in self.datagrams(mark)],
                                 PLAIN_A + [peer.bye_record()])
                hello = peer.parse_hello(local[-1])
                self.assertTrue(hello, local)
                self.assertEqual(hello.password, PASSWORD)
                if velkan_protect == 0:
                    # Every byte an older Velkan sends: the HelloRecord alone, unmarked.
                    self.assertEqual(local, [hello.raw])
                    self.assertEqual(hello.flags & HELLO_FALLBACK, 0)
                else:
                    # The offer, then the same HelloRecord with the marker (sent
                    # once more only when the reply was slow).
                    self.assertEqual((len(local[0]), local[0][:1]), (OFFER_LEN, b"O"))
                    self.assertIn(local[1:], ([hello.raw], [hello.raw] * 2))
                    self.assertTrue(hello.flags & HELLO_FALLBACK)
                plain_hellos[velkan_protect] = hello.raw
                self.stop_velkan()
        # The fallback HelloRecord is the older one with the marker alone.
        self.assertEqual(plain_hellos[1],
                         bytes([plain_hellos[0][0] | HELLO_FALLBACK]) + plain_hellos[0][1:])

    def test_a_lost_release_is_made_good_by_the_held_record(self):
        self.start()
        self.connect()
        probe = self.pc.remote_probe
        self.desktop.keys(A[0])
        probe.wait_for(lambda e: e.extra == INJECTED_MARK and e.kind == "K" and e.vk == 0x41,
                       timeout=10)
        # Inside VelkanR's namespace: the next datagram of a sealed KeyRecord's
        # size (IP 20 + UDP 8 + 28) is lost, the ones after it pass.
        rules = ("table inet lost {\n chain in { type filter hook input priority -10;\n"
                 "  udp dport %d udp length %d quota until 100 bytes counter drop\n }\n}\n"
                 % (self.port_no, 8 + SEALED_KEY))
        subprocess.run(["ip", "netns", "exec", self.pc.netns, "nft", "-f", "-"], input=rules,
                       text=True, check=True, capture_output=True)
        self.addCleanup(subprocess.run, ["ip", "netns", "exec", self.pc.netns, "nft", "delete",
                                         "table", "inet", "lost"], capture_output=True)
        released = self.desktop.keys(A[1])[0]
        up = probe.wait_for(lambda e: e.extra == INJECTED_MARK and e.kind == "K" and e.vk == 0x41
                            and e.up, timeout=5)
        listed = subprocess.run(["ip", "netns", "exec", self.pc.netns, "nft", "list", "table",
                                 "inet", "lost"], capture_output=True, text=True, check=True).stdout
        self.assertIn("counter packets 1 ", listed, "the release was not the datagram lost")
        self.assertLess((up.t_ns - harness.qpc_to_ns(released)) / 1e9, 2.0, "seconds to the release")
        self.assertFalse(self.pc.async_down(0x41))
        self.assertIn("接続中", self.pc.remote_tray.last_tip())

    def test_a_remote_seen_protected_that_comes_back_plain_is_refused(self):
        self.start(1, 1)
        mark = self.tap.mark()
        self.connect()
        self.assertEqual(len(self.tcp(mark, self.pc.ip)[0]), CHALLENGE_LEN)
        self.disconnect()
        self.start_velkanr(0)  # the same PC, its VelkanR now answers no offer
        mark = self.tap.mark()
        self.hotkey()
        self.expect_box(DOWNGRADE_TEXT % self.pc.ip, "error")
        self.assertEqual(self.tip(), READY_TIP)
        local = self.tcp(mark, self.segment.local_ip)
        self.assertEqual([(len(r), r[:1]) for r in local], [(OFFER_LEN, b"O")], "only the offer")
        self.assert_nothing_mirrored()
        self.assertEqual(self.datagrams(mark), [])

    def test_a_pc_refused_here_is_let_go_while_the_protected_one_stays(self):
        # An older VelkanR under Protect=2 got only the offer and would hold its
        # one slot for the whole connection: its link is closed at once.
        older = self.remote(1)
        self.stop_velkan()
        self.start_velkanr(None)
        self.start_velkan(ini_values(self.port_no, [self.pc.ip, peer_ip(1)], Select=0x0C,
                                     PassWord=PASSWORD, Protect=2))
        self.hotkey()
        offer = older.wait_event("data", timeout=15)
        self.expect_box(UNPROTECTED_TEXT % peer_ip(1), "error")
        harness.until(lambda: offer.conn not in older.open_connections(),
                      "the older PC's link still open", timeout=5)
        self.wait_tip(CONNECTED_TIP)
        self.pc.remote_tray.wait_tip("接続中", timeout=15)
        self.pc.remote_probe.settle(quiet=0.3)
        self.pc.remote_probe.clear()
        self.type_and_wait(A)
        self.assertEqual(older.hellos, [])
        self.assertEqual(older.datagrams, [])
        self.disconnect()


if __name__ == "__main__":
    unittest.main()
