"""Twenty local PCs connect to one VelkanR at once: exactly one is accepted, the
others are closed without a reply, nothing crashes, and what the accepted one
holds is released when it ends."""
import threading
import unittest

import peer
from remote_fixture import PORT_NO, REFUSE_PASSWORD, WAITING, RemoteCase

LOCALS = 20


class TwentyLocalsTest(RemoteCase):

    running_ini = {"PortNo": "45551", "PassWord": ""}

    def setUp(self):
        super().setUp()
        self.wait_tip(WAITING)

    def race(self):
        """Twenty stand-ins, each connecting and sending its HelloRecord at the
        same moment; returns them with their replies (None: none came)."""
        locals_ = [peer.LocalPeer(self.desktop.ip, PORT_NO) for _ in range(LOCALS)]
        for local in locals_:
            self.keep(local)
        replies = [None] * LOCALS
        start = threading.Barrier(LOCALS)

        def run(i):
            start.wait()
            try:
                locals_[i].connect(timeout=10)
                replies[i] = locals_[i].handshake(name="PC-%02d" % i, timeout=3)
            except OSError:
                pass  # closed by VelkanR before the HelloRecord went out

        threads = [threading.Thread(target=run, args=(i,)) for i in range(LOCALS)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(30)
        return locals_, replies

    def test_exactly_one_is_accepted_and_released(self):
        for _ in range(3):
            locals_, replies = self.race()
            accepted = [i for i, reply in enumerate(replies) if reply and reply.accepted]
            self.assertEqual(len(accepted), 1, replies)
            self.assertEqual([r for r in replies if r is not None and not r.accepted], [])
            winner = locals_[accepted[0]]
            for i, local in enumerate(locals_):
                if i != accepted[0] and local.tcp is not None:
                    self.assertTrue(local.closed(timeout=5), i)
            self.wait_tip("【 PC-%02d と接続中】VelkanR Ver.2.02" % accepted[0])
            self.hold_key_and_button(winner)
            winner.close()
            self.wait_nothing_held()
            self.assertTrue(self.remote.alive())
            self.wait_tip(WAITING)
            for local in locals_:
                local.close()
        self.assert_serving()

    def test_twenty_with_a_wrong_password(self):
        self.start_remote(ini={"PortNo": "45551", "PassWord": "Secret"})
        try:
            locals_, replies = self.race()
            answered = [r for r in replies if r is not None]
            self.assertEqual([r.raw for r in answered], [REFUSE_PASSWORD])
            boxes = self.program_boxes()
            self.assertEqual(len(boxes), 1, boxes)
            self.desktop.close_box(boxes[0])
            for local in locals_:
                local.close()
            self.assert_serving("Secret")
        finally:
            self.stop_remote()


if __name__ == "__main__":
    unittest.main()
