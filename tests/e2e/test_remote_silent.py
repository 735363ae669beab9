"""A local PC that goes silent while a key and a button are held (no FIN, no
RST: its packets dropped, or its link down): VelkanR's keep-alive ends the
connection, everything held is released, and the next local PC is served."""
import os
import re
import unittest

import harness
from remote_fixture import PORT_NO, WAITING, RemoteCase
from remote_silent import SilentLocal, silence_to_release


def velkanr_keep_alive():
    """VelkanR's own keep-alive settings, as the file it is built from sets them:
    (idle seconds, interval seconds, probes)."""
    source = (harness.ROOT / "remote" / "connection_win.cpp").read_text(encoding="utf-8")

    def constant(name):
        found = re.findall(r"constexpr\s+\w+\s+%s\s*=\s*(\d+);" % name, source)
        if len(found) != 1:
            raise AssertionError("remote/connection_win.cpp sets %s %d times" % (name, len(found)))
        return int(found[0])
    return (constant("KEEPALIVE_IDLE_MS") / 1000, constant("KEEPALIVE_INTERVAL_MS") / 1000,
            constant("KEEPALIVE_PROBES"))


# The first probe after the idle time without traffic, then one per interval,
# until that many go unanswered. Wine passes the times on but not the count,
# so VelkanR's namespace is given VelkanR's count as its own: the release then
# comes when VelkanR asks for it, as on Windows.
KEEPALIVE_IDLE, KEEPALIVE_INTERVAL, KEEPALIVE_PROBES = velkanr_keep_alive()
# What a loaded machine may add: timer ticks, Wine waking the receive worker,
# the release itself.
SLACK = 2.5


def keepalive_remaining(ss_line):
    """Seconds left on the keep-alive timer in a line of `ss -o`, which writes
    e.g. 1min29sec, 1.692ms (seconds and thousandths) or 640ms."""
    match = re.search(r"timer:\(keepalive,([^,]+),\d+\)", ss_line)
    if match is None:
        return None
    text, seconds = match.group(1), 0.0
    minutes = re.match(r"(\d+)min(.*)", text)
    if minutes:
        seconds, text = 60.0 * int(minutes.group(1)), minutes.group(2)
    if text.endswith("sec"):
        seconds += float(text[:-3])
    elif text.endswith("ms"):
        seconds += float(text[:-2]) if "." in text else float(text[:-2]) / 1000
    return seconds


class SilentLocalTest(RemoteCase):

    running_ini = {"PortNo": "45551", "PassWord": ""}

    def setUp(self):
        super().setUp()
        self.wait_tip(WAITING)
        self.silent = SilentLocal(self.desktop, "silent%d" % os.getpid())

    def tearDown(self):
        super().tearDown()
        self.silent.close()

    def give_the_namespace_velkanrs_probes(self):
        setting = "/proc/sys/net/ipv4/tcp_keepalive_probes"
        result = self.netns_run("sh", "-c", "echo %d > %s" % (KEEPALIVE_PROBES, setting))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.netns_run("cat", setting).stdout.strip(), str(KEEPALIVE_PROBES))

    def check(self, go_silent):
        self.give_the_namespace_velkanrs_probes()
        self.toggle_off_and_on()
        # Silence may begin when the idle time since the handshake has partly run.
        earliest = KEEPALIVE_PROBES * KEEPALIVE_INTERVAL
        latest = KEEPALIVE_IDLE + KEEPALIVE_PROBES * KEEPALIVE_INTERVAL + SLACK
        seconds = silence_to_release(self, self.silent, go_silent, timeout=latest + 5)
        self.assertGreater(seconds, earliest - 0.5)
        self.assertLess(seconds, latest)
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
        # Right after the handshake at most the idle time is left (the system's
        # own would be two hours).
        remaining = keepalive_remaining(out)
        self.assertIsNotNone(remaining, out)
        self.assertLessEqual(remaining, KEEPALIVE_IDLE, out)
        self.assertGreater(remaining, 0.0, out)


if __name__ == "__main__":
    unittest.main()
