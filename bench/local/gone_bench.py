#!/usr/bin/env python3
"""Velkan with one of its remote PCs ended, under Wine: presses at 50 per second
to --peers native remote PCs, all there and then with the first of them ended
(its TCP link closed, so it leaves the connection and is tried again in the
background; its UDP port answers port-unreachable): ui.exe -> the record's
arrival at the last of the others, which neither the ended PC nor its tries
may delay.

Usage: gone_bench.py [--peers N] [--presses N]
"""
import argparse
import sys
import time

from velkan_rig import (  # first: puts the harness on the path
    PRESS_EVENT_INTERVAL_US, Receiver, arrivals_by_key, key_seq,
    on_local_side, peer_ip, press_keys, print_latency)
from figures import summary  # noqa: E402


def bench_gone(local, count, presses):
    """Keys at 50 presses per second to `count` native remote PCs, first with all
    of them there, then with the first one ended (its TCP link closed, so it
    leaves the connection; its UDP port answering every datagram with
    port-unreachable): ui -> the last of the others. The ended one comes first
    in the table, so whatever it still cost, every other PC would wait for."""
    rows = {}
    peers, receiver = local.connect_natives(count)
    try:
        events = 2 * presses
        keys = press_keys(events)
        for case in ("all there", "first one gone"):
            first = 1
            if case == "first one gone":
                peers[0].close()
                time.sleep(0.5)  # the TCP close handled: it has left
                first = 2
                receiver = Receiver([peer_ip(n) for n in range(first, count + 1)])
            listening = count - first + 1
            times = key_seq(local.desktop, events, PRESS_EVENT_INTERVAL_US)
            receiver.drain(events * listening)
            by_address = arrivals_by_key(receiver.stop())
            receiver = None
            last, lost = [None] * events, 0
            for index in range(listening):
                seen = sorted(by_address.get(index, []))
                if [k for _, k in seen] != keys:
                    lost += 1
                    continue
                for i, (kernel_ns, _) in enumerate(seen):
                    last[i] = kernel_ns if last[i] is None else max(last[i], kernel_ns)
            latencies = [t_last - t for t, t_last in zip(times, last) if t_last is not None]
            label = "keys to %d PCs, %s: ui -> last PC" % (count, case)
            rows[label] = dict(summary(latencies), lost="%d PCs" % lost if lost else 0)
    finally:
        local.end_natives(peers, receiver)
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--peers", type=int, default=20)
    parser.add_argument("--presses", type=int, default=500)
    args = parser.parse_args()
    rows = on_local_side(lambda local: bench_gone(local, args.peers, args.presses))
    print()
    print_latency(rows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
