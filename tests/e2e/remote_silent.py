"""A local PC that goes silent without a FIN: a stand-in local program in a
network namespace of its own, wired straight into VelkanR's namespace, that
does the handshake and presses keys, then loses its network: every packet
dropped by nftables in its namespace, or its link taken down. Shared by the
test and the benchmark."""
import subprocess

import harness
import peer
from remote_fixture import ACCEPT_REPLY, PORT_NO, held, in_netns


def _run(*argv):
    result = subprocess.run(list(argv), capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError("%s: %s" % (" ".join(argv), result.stderr.strip()))
    return result


class SilentLocal:
    """A namespace of its own for a stand-in local PC: 10.202.N.2 inside,
    10.202.N.1 on VelkanR's side (N as in VelkanR's own 10.201.N.2)."""

    def __init__(self, desktop, label):
        self.desktop = desktop
        number = int(desktop.ip.split(".")[2])
        self.local = None
        self.name = "velkan-%s-%d" % (label, number)
        self.inside = "vkq%d" % number
        self.outside = outside = "vkp%d" % number
        self.remote_ip = "10.202.%d.1" % number
        self.ip = "10.202.%d.2" % number
        _run("ip", "netns", "add", self.name)
        try:
            _run("ip", "link", "add", outside, "type", "veth", "peer", "name", self.inside)
            _run("ip", "link", "set", outside, "netns", desktop.netns)
            _run("ip", "link", "set", self.inside, "netns", self.name)
            _run("ip", "-n", desktop.netns, "addr", "add", self.remote_ip + "/24", "dev", outside)
            _run("ip", "-n", desktop.netns, "link", "set", outside, "up")
            _run("ip", "-n", self.name, "addr", "add", self.ip + "/24", "dev", self.inside)
            _run("ip", "-n", self.name, "link", "set", self.inside, "up")
            _run("ip", "-n", self.name, "link", "set", "lo", "up")
        except Exception:
            self.close()
            raise

    def connect(self):
        """A LocalPeer whose sockets live in this namespace, connected to VelkanR."""
        def make():
            local = peer.LocalPeer(self.remote_ip, PORT_NO).connect(timeout=10)
            local._udp_socket()
            return local
        self.local = in_netns(self.name, make)
        return self.local

    def drop_everything(self):
        """nftables: every packet in and out of the namespace dropped."""
        harness.drop_all_traffic(self.name, "silent")

    def link_down(self):
        _run("ip", "-n", self.name, "link", "set", self.inside, "down")

    def close(self):
        if self.local is not None:
            self.local.close()
            self.local = None
        # Deleting one end of the veth pair removes both at once (a deleted
        # namespace lets go of its devices only later).
        for where in (["-n", self.desktop.netns], []):
            subprocess.run(["ip"] + where + ["link", "del", self.outside], capture_output=True)
        subprocess.run(["ip", "netns", "del", self.name], capture_output=True)


def silence_to_release(case, silent, go_silent, timeout=60, password=""):
    """Handshake, A and the left button held, then go_silent(); returns the
    seconds from the silence until the probe saw the last of them released."""
    local = silent.connect()
    case.assertEqual(local.handshake(name="LOCALPC", password=password),
                     peer.parse_reply(ACCEPT_REPLY))
    case.wait_listening(PORT_NO, udp=True)
    case.hold_key_and_button(local)
    began = harness.now_ns()
    go_silent()
    case.wait_nothing_held(timeout=timeout)
    events = case.injected()
    for i in range(len(events), 0, -1):
        if held(events[:i - 1]) == (set(), set()) or held(events[:i]) != (set(), set()):
            continue
        return (events[i - 1].t_ns - began) / 1e9
    return (harness.now_ns() - began) / 1e9
