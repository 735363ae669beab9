#!/usr/bin/env python3
"""Velkan's connect time to 20 native remote PCs (fanout_receiver --serve) under
Wine: from the hotkey until every PC has sent its acceptance, protected against
plain in interleaved rounds. Protected, the first connect of Velkan's run
derives the 20 keys (in parallel, on worker threads), a later one reuses them
from the run's memory; plain, both are the same handshake. Each round starts
Velkan anew.

Usage: connect_bench.py [--peers N] [--rounds N] [--later N]
"""
import argparse
import sys
import time

import velkan_rig  # first: puts the harness on the path
from velkan_rig import Receiver, on_local_side, peer_ip, set_link
from figures import summary  # noqa: E402


def connect_once(local, receiver, count):
    """One hotkey until `count` acceptances: {"first PC": ms, "last PC": ms,
    "handshake, slowest PC": ms from its first TCP record to its acceptance},
    the link of every acceptance checked; then the connection ended."""
    started = local.hotkey()
    receiver.wait_accepted(count)
    local.wait_connected()
    time.sleep(0.3)
    receiver.collect()
    accepts, tcp = receiver.accepts, receiver.tcp
    want = velkan_rig.LINK == "protected"
    if len(accepts) != count or any(protected != want for _, _, protected in accepts):
        raise velkan_rig.harness.HarnessError("acceptances %s, wanted %d %s" % (accepts, count, velkan_rig.LINK))
    local.hotkey()  # ends the connection
    velkan_rig.harness.until(lambda: receiver.accepted() == 0, "the connections did not end", timeout=20)
    time.sleep(1.0)
    receiver.collect()
    times = sorted(ns for _, ns, _ in accepts)
    first_in = {}
    for index, way, _, ns in tcp:
        if way == "in":
            first_in[index] = min(ns, first_in.get(index, ns))
    handshake = max(ns - first_in[index] for index, ns, _ in accepts)
    return {"last PC": (times[-1] - started) / 1e6, "first PC": (times[0] - started) / 1e6,
            "handshake, slowest PC": handshake / 1e6}


def bench_connect(local, count, rounds, later):
    got = {}
    ips = [peer_ip(n) for n in range(1, count + 1)]
    for _ in range(rounds):
        for link in ("protected", "plain"):
            set_link(link)
            receiver = Receiver(ips, serve="offer" if link == "protected" else "off")
            try:
                local.start(ips)
                for attempt in range(1 + later):
                    which = "first" if attempt == 0 else "later"
                    for what, ms in connect_once(local, receiver, count).items():
                        got.setdefault((link, which, what), []).append(ms)
            finally:
                local.stop()
                receiver.stop()
    return got


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--peers", type=int, default=20)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--later", type=int, default=2, help="connects after the first in each run")
    args = parser.parse_args()
    got = on_local_side(lambda local: bench_connect(local, args.peers, args.rounds, args.later))
    print()
    print("%-68s %4s %8s %8s %8s" % ("connect time, hotkey -> acceptance (ms)", "n", "median", "min", "max"))
    for which in ("first", "later"):
        for what in ("last PC", "first PC", "handshake, slowest PC"):
            for link in ("plain", "protected"):
                values = got.get((link, which, what), [])
                if not values:
                    continue
                s = summary([v * 1e6 for v in values])
                print("%-68s %4d %8.1f %8.1f %8.1f" % (
                    "%d PCs, %s connect of the run, %s: %s" % (args.peers, which, what, link),
                    s["count"], s["median"], min(values), max(values)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
