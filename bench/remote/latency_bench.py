#!/usr/bin/env python3
"""VelkanR end to end under Wine: from a datagram leaving the native test peer to
the injected event seen by probe.exe's low-level hooks in VelkanR's own prefix.

  keys    KeyRecords at a steady rate (presses and releases of F13 to F24 in
          turn): the latency of each record, and the records lost.
  burst   one second of mouse moves at a high rate with a left click and a key
          press every 100 moves: clicks and keys lost or out of order, where
          the pointer ends, the lag of the burst's last move and of the clicks
          and keys, and how many moves were injected (the worker merges moves
          that wait behind each other).

Usage: latency_bench.py [--keys N] [--key-rates 200,1000] [--burst-rates 4000,8000] [--repeat N]
"""
import argparse
import os
import sys

from velkanr_rig import Bench  # first: puts the harness on the path


def print_keys(key_rows):
    print("\nKeyRecords (goal: none lost; at 200/s median < 0.3 ms and p99 < 0.5 ms)")
    print("  %-7s %6s %9s %8s %8s %5s %9s %8s %8s  %s" % (
        "rate/s", "sent", "achieved", "late ms", "steal ms", "lost", "median ms", "p99 ms",
        "max ms", "goal"))
    for rate, r in key_rows:
        met = r["lost"] == 0 and (rate > 200 or (r["median"] < 0.3 and r["p99"] < 0.5))
        print("  %-7d %6d %9.1f %8.3f %8.0f %5d %9.3f %8.3f %8.3f  %s%s" % (
            rate, r["sent"], r["rate"], r["late"], r["steal"], r["lost"], r["median"],
            r["p99"], r["max"], "met" if met else "MISSED",
            " (%d unexpected key events)" % r["extra"] if r["extra"] else ""))


def print_bursts(burst_rows):
    print("\nmouse bursts of 1 s, a click and a key every 100 moves (goal: no click or key"
          " lost or reordered, pointer at the last move, its lag < 5 ms)")
    print("  %-7s %6s %9s %7s %8s %6s %4s %5s %-9s %-9s %-9s %7s %9s  %s" % (
        "moves/s", "moves", "achieved", "late ms", "injected", "others", "lost", "order",
        "expected", "probe", "cursor", "lag ms", "others ms", "goal"))
    for rate, r in burst_rows:
        expected = "%d,%d" % r["expected"]
        last = "%d,%d" % r["last_probe"] if r["last_probe"] else "-"
        cursor = "%d,%d" % r["cursor"]
        met = (r["lost"] == 0 and r["in_order"] and last == expected and cursor == expected
               and r["lag"] < 5.0)
        print("  %-7d %6d %9.1f %7.3f %8d %6d %4d %5s %-9s %-9s %-9s %7.3f %9.2f  %s" % (
            rate, r["moves_sent"], r["rate"], r["late"], r["moves_injected"],
            r["others_sent"], r["lost"], "ok" if r["in_order"] else "WRONG", expected, last,
            cursor, r["lag"], r["others_lag"]["max"], "met" if met else "MISSED"))
    print("  (injected: moves the probe saw; others: clicks and keys sent; probe: the last"
          " move seen; cursor: GetCursorPos;\n   lag: the last move's; others ms: the"
          " largest lag of a click or key)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--keys", type=int, default=10000, help="KeyRecords per rate (0: none)")
    parser.add_argument("--key-rates", default="200,1000")
    parser.add_argument("--burst-rates", default="4000,8000")
    parser.add_argument("--repeat", type=int, default=1)
    args = parser.parse_args()
    key_rates = [int(r) for r in args.key_rates.split(",") if r] if args.keys else []
    burst_rates = [int(r) for r in args.burst_rates.split(",") if r]

    load_before = os.getloadavg()[0]
    bench = Bench()
    key_rows, burst_rows = [], []
    try:
        for _ in range(args.repeat):
            for rate in key_rates:
                key_rows.append((rate, bench.keys(rate, args.keys)))
            for rate in burst_rates:
                burst_rows.append((rate, bench.burst(rate)))
    finally:
        bench.close()
    print("VelkanR end to end under Wine: datagram sent by the native peer -> the probe's hook"
          " in VelkanR's prefix")
    print("load average %.1f before, %.1f after (%d cores; other tests may run)"
          % (load_before, os.getloadavg()[0], os.cpu_count()))
    if key_rows:
        print_keys(key_rows)
    if burst_rows:
        print_bursts(burst_rows)
    print("\n(achieved: the rate actually sent; late: the sender's worst lateness against its"
          " schedule; steal: CPU time the hypervisor took during the run, all CPUs)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
