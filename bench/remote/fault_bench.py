#!/usr/bin/env python3
"""VelkanR under faults and hostile peers, under Wine: figures, not checks.

  silent   a stand-in local PC in a network namespace of its own does the
           handshake, holds A and the left button, then goes silent (every
           packet dropped by nftables; its link taken down): the time from the
           silence until the probe on VelkanR's desktop saw both released.
  idle     a connection that never sends a HelloRecord: the time from its
           connect until a proper handshake is accepted.
  cycles   VelkanR's working set and handle count before and after N connect,
           handshake and close cycles, and after the random batches (5,000 TCP
           payloads, 20,000 datagrams of 0 to 2,000 bytes).

Usage: fault_bench.py [--cycles N] [--repeat N] [--stages silent,idle,cycles]
"""
import argparse
import os
import random
import socket
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

import peer  # noqa: E402
from remote_batches import connection_cycles, random_datagrams, random_tcp_payloads  # noqa: E402
from remote_fixture import PORT_NO, WAITING, RemoteCase, in_netns  # noqa: E402
from remote_silent import SilentLocal, silence_to_release  # noqa: E402

PASSWORD = "Secret"


class Figures(RemoteCase):
    """Runs on the fixture of the VelkanR tests; its assertions stop a figure
    that could not be measured."""

    def runTest(self):
        pass

    def silent(self, repeat):
        for how in ("drop_everything", "link_down"):
            seconds = []
            for _ in range(repeat):
                silent = SilentLocal(self.desktop, "bench%d" % os.getpid())
                try:
                    seconds.append(silence_to_release(self, silent, getattr(silent, how),
                                                      password=PASSWORD))
                finally:
                    silent.close()
                self.wait_tip(WAITING)
            label = "packets dropped" if how == "drop_everything" else "link down"
            print("held key after the local PC went silent (%s): released after %s s"
                  % (label, ", ".join("%.2f" % s for s in seconds)))

    def idle(self, repeat):
        seconds = []
        for _ in range(repeat):
            idle = socket.create_connection((self.desktop.ip, PORT_NO + 1), timeout=10)
            began = time.monotonic()
            while True:
                local = peer.LocalPeer(self.desktop.ip, PORT_NO).connect(timeout=10)
                reply = local.handshake(password=PASSWORD, timeout=1)
                local.close()
                if reply is not None and reply.accepted:
                    break
                self.assertLess(time.monotonic() - began, 60, "the slot stays held")
                time.sleep(0.05)
            seconds.append(time.monotonic() - began)
            idle.close()
            self.wait_no_connections()
        print("idle connection (no HelloRecord) holds the slot: %s s"
              % ", ".join("%.2f" % s for s in seconds))

    def show(self, label):
        self.wait_no_connections()
        self.wait_listening(PORT_NO, udp=True, present=False)
        time.sleep(1)
        working, handles = self.resources()
        print("%-44s working set %7.1f MB   handles %4d" % (label, working / 2**20, handles))
        return working, handles

    def cycles(self, count):
        connection_cycles(self.desktop.ip, PORT_NO, PASSWORD, 20)  # warm
        self.show("VelkanR after 20 cycles")
        began = time.monotonic()
        connection_cycles(self.desktop.ip, PORT_NO, PASSWORD, count)
        took = time.monotonic() - began
        self.show("after %d more cycles (%.1f ms each)" % (count, took * 1000 / count))
        rng = random.Random(6)
        random_tcp_payloads((self.desktop.ip, PORT_NO + 1), rng)
        self.close_program_boxes()
        self.show("after 5,000 random TCP payloads")
        local = self.connect(PASSWORD)
        stranger = in_netns(self.desktop.netns,
                            lambda: socket.socket(socket.AF_INET, socket.SOCK_DGRAM))
        random_datagrams(stranger, local, (self.desktop.ip, PORT_NO), rng)
        stranger.close()
        local.bye()
        local.close()
        self.show("after 20,000 random datagrams")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cycles", type=int, default=10000)
    parser.add_argument("--repeat", type=int, default=2)
    parser.add_argument("--stages", default="silent,idle,cycles")
    args = parser.parse_args()
    stages = args.stages.split(",")
    Figures.setUpClass()
    try:
        figures = Figures()
        figures.setUp()
        try:
            figures.start_remote(ini={"PortNo": str(PORT_NO), "PassWord": PASSWORD})
            print("VelkanR under faults and hostile peers (Wine):")
            if "silent" in stages:
                figures.silent(args.repeat)
            if "idle" in stages:
                figures.idle(args.repeat)
            if "cycles" in stages:
                figures.cycles(args.cycles)
            figures.stop_remote()
        finally:
            figures.tearDown()
    finally:
        Figures.tearDownClass()


if __name__ == "__main__":
    main()
