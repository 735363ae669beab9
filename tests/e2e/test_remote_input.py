"""VelkanR's injection: keys, moves with their scaling, buttons, the wheel, all
marked 249; datagrams from another address ignored; a fast burst of moves keeps
the order of the buttons and ends where the last move put the pointer."""
import time
import unittest

from peer import key_record, mouse_record
from remote_fixture import CONNECTED, PORT_NO, WAITING, RemoteCase, send_all

WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP = 0x200, 0x201, 0x202
WM_RBUTTONDOWN, WM_RBUTTONUP, WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MOUSEWHEEL = \
    0x204, 0x205, 0x207, 0x208, 0x20A
MARKER = key_record(0x42, 0x30)  # B: everything sent before it has been handled


class InputTest(RemoteCase):

    running_ini = {"PortNo": "45551", "PassWord": ""}

    def tearDown(self):
        super().tearDown()
        self.wait_tip(WAITING)
        self.wait_listening(PORT_NO, udp=True, present=False)

    def begin(self, **fields):
        local = self.connect(**fields)
        self.settle()
        self.probe.clear()
        return local

    def handled(self, local):
        """Sends the marker key and waits for it (press and release)."""
        send_all(local, MARKER, key_record(0x42, 0x30, up=True))
        self.wait_injected(lambda e: e.kind == "K" and e.vk == 0x42 and e.up)
        return [e for e in self.injected() if not (e.kind == "K" and e.vk == 0x42)]

    def test_keys_are_injected_as_sent(self):
        local = self.begin()
        send_all(local, key_record(0x41, 0x1E), key_record(0x41, 0x1E, up=True),
                 key_record(0x2E, 0x53, ext=True), key_record(0x2E, 0x53, up=True, ext=True),
                 bytes([0x01, 0xFF, 0x00]), bytes([0x01, 0x00, 0x1E]),
                 key_record(0xBA, 0x27), key_record(0xBA, 0x27, up=True), pause=0.01)
        events = self.handled(local)
        self.assertEqual(self.keys(events), [(0x41, 0x1E, False), (0x41, 0x1E, True),
                                             (0x2E, 0x53, False), (0x2E, 0x53, True),
                                             (0xBA, 0x27, False), (0xBA, 0x27, True)])
        self.assertEqual([e.extended for e in events], [False, False, True, True, False, False])
        self.assertEqual([e.msg for e in events], [0x100, 0x101] * 3)
        self.assertTrue(all(e.injected for e in events))

    def moves_seen(self, local, positions):
        for x, y in positions:
            send_all(local, mouse_record(0, x, y))
            time.sleep(0.03)  # one at a time, not a burst
        events = self.handled(local)
        self.assertTrue(all(e.msg == WM_MOUSEMOVE and e.injected for e in events), events)
        return [(e.x, e.y) for e in events]

    def test_moves_on_the_same_screen_size(self):
        local = self.begin(width=1280, height=1024)
        positions = [(640, 512), (1279, 1023), (0, 0), (100, 200), (1275, 3)]
        self.assertEqual(self.moves_seen(local, positions), positions)

    def test_moves_from_a_sender_twice_as_wide(self):
        local = self.begin(width=2560, height=2048)
        seen = self.moves_seen(local, [(1280, 1024), (2559, 2047), (0, 0), (200, 400)])
        self.assertEqual(seen, [(640, 512), (1279, 1023), (0, 0), (100, 200)])

    def test_a_sender_screen_of_size_0_passes_positions(self):
        local = self.begin(width=0, height=0)
        self.assertEqual(self.moves_seen(local, [(640, 512), (1279, 1023)]),
                         [(640, 512), (1279, 1023)])

    def test_buttons_and_wheel(self):
        local = self.begin()
        send_all(local, mouse_record(0x1, 7, 7), mouse_record(0x2), mouse_record(0x4),
                 mouse_record(0x5), mouse_record(0x7), mouse_record(0x8),
                 mouse_record(0xA, 5, -120), mouse_record(0xA, 0, 240), mouse_record(0x3),
                 mouse_record(0x6), mouse_record(0x9), mouse_record(0xB), pause=0.01)
        events = self.handled(local)
        self.assertEqual([e.msg for e in events],
                         [WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP,
                          WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MOUSEWHEEL, WM_MOUSEWHEEL])
        self.assertEqual([e.wheel for e in events[6:]], [-120, 240])
        self.assertTrue(all(e.injected for e in events))

    def test_datagrams_from_another_address_are_ignored(self):
        local = self.begin()
        # From the remote PC's own loopback address, not the peer's.
        code = ("import socket\n"
                "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                "for record in (bytes([1, 0x43, 0x2E]), bytes([0x81, 0, 0, 0, 0]), bytes(3)):\n"
                "    s.sendto(record, ('127.0.0.1', %d))\n" % PORT_NO)
        self.assertEqual(self.netns_run("python3", "-c", code).returncode, 0)
        time.sleep(0.2)
        send_all(local, key_record(0x44, 0x20))
        events = self.handled(local)
        self.assertEqual(self.keys(events), [(0x44, 0x20, False)])
        self.assertEqual(self.tip(), CONNECTED)

    def test_fast_burst_keeps_buttons_in_order_and_ends_at_the_last_move(self):
        local = self.begin()

        def position(i):
            return 5 * (i % 256), i % 1000

        records = []
        for i in range(2000):
            if i == 900:
                records.append(mouse_record(0x1))
            if i == 1500:
                records.append(mouse_record(0x2))
            records.append(mouse_record(0, *position(i)))
        records.append(mouse_record(0, 1000, 800))
        send_all(local, *records)
        self.wait_injected(lambda e: e.msg == WM_MOUSEMOVE and (e.x, e.y) == (1000, 800),
                           timeout=15)
        events = self.handled(local)
        buttons = [(i, e.msg) for i, e in enumerate(events) if e.msg != WM_MOUSEMOVE]
        self.assertEqual([msg for _, msg in buttons], [WM_LBUTTONDOWN, WM_LBUTTONUP])
        down, up = buttons[0][0], buttons[1][0]
        # the move injected right before each button is the last one sent before it
        self.assertEqual((events[down - 1].x, events[down - 1].y), position(899))
        self.assertEqual((events[up - 1].x, events[up - 1].y), position(1499))
        self.assertEqual((events[-1].x, events[-1].y), (1000, 800))
        self.assertEqual(self.desktop.cursor(), (1000, 800))
        self.assertEqual(self.probe.dropped, 0)
        local.bye()


if __name__ == "__main__":
    unittest.main()
