"""The cryptography seam on CNG under Wine, and sealed datagrams at a VelkanR
that knows nothing of sealing.

crypto_check.exe runs the published vectors of the native tests (HMAC-SHA256,
PBKDF2, AES-256-GCM, HKDF), the sealed datagrams' layout and refusals, and
several threads at once from the seam's first call on; it must pass. VelkanR
as it stands takes a sealed datagram (28 or 30 bytes) from its peer as a
datagram longer than any record: the connection ends, everything it holds is
released and nothing of the datagram is injected; from another address it is
ignored and the connection goes on."""
import re
import time
import unittest

import harness
from desktop_case import DesktopCase
from peer import LDOWN, key_record, mouse_record
from remote_fixture import BUTTON_DOWNS, CONNECTED, PORT_NO, WAITING, RemoteCase, send_all

CRYPTO_CHECK = harness.TOOLS / "crypto_check.exe"
KEY = bytes(range(32)).hex()
SALT = "a0a1a2a3"


def ensure_crypto_check():
    if not CRYPTO_CHECK.is_file():
        raise harness.HarnessError("not built (run ./scripts/build.sh): %s" % CRYPTO_CHECK)


class CngSeamTest(DesktopCase):

    @classmethod
    def set_up_class(cls):
        super().set_up_class()
        ensure_crypto_check()
        cls.desktop = cls.new_desktop("crypto")

    def test_vectors_datagrams_and_threads_pass(self):
        program = self.desktop.start(str(CRYPTO_CHECK))
        self.assertEqual(program.wait(120), 0, program.log())
        self.assertRegex(program.log(), r"(?m)^PASS \d+\s*$")
        self.assertNotIn("FAIL", program.log())


class OlderRemoteTest(RemoteCase):

    running_ini = {"PortNo": str(PORT_NO), "PassWord": ""}

    @classmethod
    def set_up_class(cls):
        ensure_crypto_check()
        super().set_up_class()

    def sealed(self, *records):
        """The records sealed by the seam on CNG, numbered from 1."""
        program = self.desktop.start(str(CRYPTO_CHECK), "seal", KEY, SALT, 1,
                                     *[record.hex() for record in records])
        self.assertEqual(program.wait(60), 0, program.log())
        datagrams = [bytes.fromhex(line)
                     for line in re.findall(r"(?m)^(c0[0-9a-f]+)\s*$", program.log())]
        self.assertEqual(len(datagrams), len(records), program.log())
        return datagrams

    def test_a_sealed_datagram_from_the_peer_ends_the_connection(self):
        key, press = self.sealed(key_record(0x43, 0x2E), mouse_record(LDOWN))
        self.assertEqual((len(key), len(press)), (28, 30))
        for datagram in (key, press):
            with self.subTest(length=len(datagram)):
                local = self.connect()
                self.hold_key_and_button(local)
                held_count = len(self.injected())
                local.send_udp(datagram)
                self.wait_nothing_held()
                self.assertTrue(local.closed(timeout=5))
                self.wait_tip(WAITING)
                # Only the release came after it: key ups and button ups.
                after = self.injected()[held_count:]
                self.assertEqual([e for e in after if (e.kind == "K" and not e.up)
                                  or e.msg in BUTTON_DOWNS], [])
                self.assert_serving()

    def test_a_sealed_datagram_from_another_address_is_ignored(self):
        datagrams = self.sealed(key_record(0x43, 0x2E), mouse_record(LDOWN))
        local = self.connect()
        self.settle()
        self.probe.clear()
        # From the remote PC's own loopback address, not the peer's.
        code = ("import socket\n"
                "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                "for datagram in %r:\n"
                "    s.sendto(datagram, ('127.0.0.1', %d))\n" % (datagrams, PORT_NO))
        self.assertEqual(self.netns_run("python3", "-c", code).returncode, 0)
        time.sleep(0.2)
        send_all(local, key_record(0x44, 0x20), key_record(0x44, 0x20, up=True))
        self.wait_injected(lambda e: e.kind == "K" and e.vk == 0x44 and e.up)
        self.settle()
        self.assertEqual(self.keys(), [(0x44, 0x20, False), (0x44, 0x20, True)])
        self.assertEqual(self.tip(), CONNECTED)


if __name__ == "__main__":
    unittest.main()
