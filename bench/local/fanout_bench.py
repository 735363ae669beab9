#!/usr/bin/env python3
"""Velkan's fan-out under Wine: absolute mouse moves at 1000 per second for 10 s,
each to a new pixel, to 1, 5 and 20 native remote PCs: from the injection to
the record's arrival at the last of them, and the records lost; then the same
at a rate slow enough that nothing waits (--calm-rate). --link protected or
plain: the native remote PCs speak the protected link (and open every
datagram) or are plain, both served by fanout_receiver (velkan_rig.py).

Usage: fanout_bench.py [--peers 1,5,20] [--seconds S] [--rate R] [--calm-rate R] [--link L]
"""
import argparse
import sys

from velkan_rig import (  # first: puts the harness on the path
    fanout_rows, move_seq, on_local_side, print_latency, set_link)


def bench_fanout(local, counts, seconds, rate, calm_rate=0, calm_seconds=3):
    """Velkan with 1, 5, 20 native remote PCs; moves at `rate` for `seconds`, and
    (calm_rate) at a rate slow enough that no backlog builds up."""
    rows = {}
    for count in counts:
        peers, receiver = local.connect_natives(count)
        try:
            runs = [(rate, seconds)] + ([(calm_rate, calm_seconds)] if calm_rate else [])
            for run_rate, run_seconds in runs:
                interval_us = int(1e6 / run_rate)
                times = move_seq(local.desktop, int(run_seconds * run_rate), interval_us)
                receiver.drain(len(times) * count)
                arrivals = receiver.collect()
                drift = receiver.offset_drift
                label = "fanout %2d PCs %4d/s" % (count, run_rate)
                # Velkan skips a move that a newer one waits behind: a move that
                # reached no PC was merged, one that reached only some was lost.
                rows.update(fanout_rows(label, times, arrivals, count, interval_us, drift,
                                        merging=True))
        finally:
            local.end_natives(peers, receiver)
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--peers", default="1,5,20")
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--rate", type=int, default=1000)
    parser.add_argument("--calm-rate", type=int, default=100,
                        help="a second run at this rate (0: none)")
    parser.add_argument("--link", choices=("protected", "plain"),
                        help="the link (else VELKAN_BENCH_LINK's, else the stand-ins of older VelkanRs)")
    args = parser.parse_args()
    set_link(args.link)
    counts = [int(v) for v in args.peers.split(",")]
    rows = on_local_side(lambda local: bench_fanout(local, counts, args.seconds, args.rate,
                                                    args.calm_rate))
    print()
    print_latency(rows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
