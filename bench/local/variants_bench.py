#!/usr/bin/env python3
"""Ways of sending to many PCs, under Wine: forward_split.exe in Velkan's place
with 20 remote PCs at 1000 moves per second: every event posted to a window whose
procedure sends to each PC in turn, moves merged while newer ones wait, the
sends shared out among several threads.

Usage: variants_bench.py [--peers N] [--variants posted,merge,pool4,pool10] [--seconds S] [--rate R]
"""
import argparse
import sys

from velkan_rig import (  # first: puts the harness on the path
    Receiver, fanout_rows, move_seq, on_local_side, peer_ip, print_latency,
    start_forward_split, stop_forward_split)


def bench_send_variants(local, count, seconds, rate, modes):
    """forward_split in Velkan's place with `count` remote PCs and moves at `rate`:
    the window procedure sending to each PC in turn (posted) against merging the
    moves that wait (merge) and senders on K threads (poolK)."""
    rows = {}
    interval_us = int(1e6 / rate)
    for mode in modes:
        receiver = Receiver([peer_ip(k) for k in range(1, count + 1)])
        proc = start_forward_split(local, count, mode)
        try:
            times = move_seq(local.desktop, int(seconds * rate), interval_us)
            receiver.drain(len(times) * count)
        finally:
            stop_forward_split(local, proc)
            arrivals = receiver.stop()
        label = "%-6s %2d PCs %4d/s" % (mode, count, rate)
        rows.update(fanout_rows(label, times, arrivals, count, interval_us, receiver.offset_drift,
                                merging=mode == "merge"))
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--peers", type=int, default=20)
    parser.add_argument("--variants", default="posted,merge,pool4,pool10")
    parser.add_argument("--seconds", type=float, default=3)
    parser.add_argument("--rate", type=int, default=1000)
    args = parser.parse_args()
    rows = on_local_side(lambda local: bench_send_variants(local, args.peers, args.seconds, args.rate,
                                                           args.variants.split(",")))
    print()
    print_latency(rows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
