"""A remote PC that goes silent while Velkan is connected (no FIN, no RST: every
packet in its network namespace dropped): Velkan's keep-alive ends the
connection about 5 s + 10 probes x 1 s after the last answer, and shows it as
a closed connection; an outage of a few seconds leaves the connection standing.

The stand-in VelkanR lives in a namespace of its own (10.201.N.2), which Velkan
reaches over its veth pair."""
import subprocess
import time
import unittest

import harness
import peer
from local_fixture import CONNECTED_TIP, READY_TIP, VelkanCase, ini_values, key_datagrams
from remote_fixture import in_netns

# Idle 5 s, then 10 probes 1 s apart: about 15 s. Wine does not pass the count
# on, so here Linux's own 9 probes give about 14 s.
SILENCE_ENDS_AFTER = 15
SLACK = 6
VK_A, SCAN_A = 0x41, 0x1E
KEY_A = [bytes([0x01, VK_A, SCAN_A]), bytes([0x41, VK_A, SCAN_A])]


class SilentRemoteTest(VelkanCase):

    def setUp(self):
        super().setUp()
        self.netns = harness._Namespace("vksilent")
        self.closers.append(self.netns.delete)
        self.pc = in_netns(self.netns.name, lambda: peer.RemotePeer(self.netns.ip, self.port_no))
        self.closers.append(self.pc.close)
        self.start_velkan(ini_values(self.port_no, [self.netns.ip], Select=0x0C))

    def nft(self, rules):
        subprocess.run(["ip", "netns", "exec", self.netns.name, "nft", "-f", "-"], input=rules,
                       text=True, check=True, capture_output=True)

    def go_silent(self):
        self.nft("table inet silent {\n"
                 " chain in { type filter hook input priority 0; policy drop; }\n"
                 " chain out { type filter hook output priority 0; policy drop; }\n"
                 "}\n")

    def speak_again(self):
        self.nft("delete table inet silent\n")

    def keep_alive_timer(self):
        out = subprocess.run(["ss", "-tno", "state", "established",
                              "( dport = :%d )" % (self.port_no + 1)],
                             capture_output=True, text=True).stdout
        return "timer:(keepalive" in out, out

    def test_silent_remote_ends_the_connection(self):
        self.connect(self.pc)
        on, out = self.keep_alive_timer()
        self.assertTrue(on, out)
        began = time.monotonic()
        self.go_silent()
        self.wait_tip(READY_TIP, timeout=SILENCE_ENDS_AFTER + SLACK)
        seconds = time.monotonic() - began
        self.assertGreater(seconds, SILENCE_ENDS_AFTER - 4)
        # Ended as a closed connection ends: the library takes a press as a start.
        self.speak_again()
        self.connect(self.pc)

    def test_outage_of_a_few_seconds_leaves_the_connection(self):
        self.connect(self.pc)
        handshake = time.monotonic()
        # The keep-alive probes begin 5 s after the handshake: the outage covers
        # the first of them.
        time.sleep(4.0)
        self.go_silent()
        time.sleep(3.0)
        self.speak_again()
        # Long past when a shorter keep-alive would have given up.
        time.sleep(max(0.0, handshake + SILENCE_ENDS_AFTER + 2 - time.monotonic()))
        self.assertEqual(self.tip(), CONNECTED_TIP)
        self.assertIn(self.pc.hellos[-1].conn, self.pc.open_connections())
        self.press(VK_A, SCAN_A)
        deadline = time.monotonic() + 5
        while key_datagrams(self.pc) != KEY_A and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual(key_datagrams(self.pc), KEY_A)


if __name__ == "__main__":
    unittest.main()
