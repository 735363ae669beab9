"""A local PC that goes silent while a key and a button are held (no FIN, no
RST: its packets dropped, or its link down): VelkanR's keep-alive ends the
connection, everything held is released, and the next local PC is served."""
import os
import unittest

from remote_fixture import PORT_NO, WAITING, RemoteCase
from remote_silent import SilentLocal, silence_to_release

# Keep-alive: 2 s idle, then 3 probes 1 s apart; the rest is slack for a loaded machine.
RELEASE_WITHIN = 20


class SilentLocalTest(RemoteCase):

    def setUp(self):
        if type(self).remote is None or not type(self).remote.alive():
            self.start_remote(ini={"PortNo": "45551", "PassWord": ""})
        self.wait_tip(WAITING)
        self.silent = SilentLocal(self.desktop, "silent%d" % os.getpid())

    def tearDown(self):
        super().tearDown()
        self.silent.close()

    def check(self, go_silent):
        self.toggle_off_and_on()
        seconds = silence_to_release(self, self.silent, go_silent, timeout=RELEASE_WITHIN)
        self.assertLess(seconds, RELEASE_WITHIN)
        self.wait_tip(WAITING)
        self.toggle_off_and_on()
        self.assert_serving()

    def test_packets_dropped(self):
        self.check(self.silent.drop_everything)

    def test_link_down(self):
        self.check(self.silent.link_down)

    def test_keep_alive_is_on_the_accepted_connection(self):
        local = self.silent.connect()
        self.assertTrue(local.handshake(name="LOCALPC").accepted)
        out = self.netns_run("ss", "-tno", "state", "established",
                             "( sport = :%d )" % (PORT_NO + 1)).stdout
        self.assertIn("timer:(keepalive", out, out)


if __name__ == "__main__":
    unittest.main()
