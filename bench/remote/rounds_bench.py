#!/usr/bin/env python3
"""VelkanR beside the bare reader (wake_split.exe reader: reads and injects,
nothing else) under Wine, in interleaved rounds: keys at a steady rate pooled,
bursts of moves, the stalls key by key; with --also, other builds of VelkanR
in turn.

Usage: rounds_bench.py [--rounds N] [--round-keys N] [--round-rate R] [--round-burst R]
                       [--also NAME=PATH ...]
"""
import argparse
import sys

from velkanr_rig import Bench  # first: puts the harness on the path
import figures  # noqa: E402
from figures import summary  # noqa: E402

STALL_MS = 5.0  # a key this late is part of a stall


def stalls(run, round_no):
    """The stalls of one keys run: (round, seconds into it, worst ms, keys late)."""
    if run["lost"] or len(run["latencies"]) != len(run["times"]):
        return []
    out = []
    start = run["times"][0]
    current = None
    for t, lag in zip(run["times"], run["latencies"]):
        ms = lag / 1e6
        if ms <= STALL_MS:
            current = None
            continue
        if current is None:
            current = [round_no, (t - start) / 1e9, ms, 0]
            out.append(current)
        current[2] = max(current[2], ms)
        current[3] += 1
    return [tuple(c) for c in out]


def interleaved(bench, names, rounds, rate, count, burst_rate):
    """Each round runs every variant in turn (the order reversed every other
    round, so a drift of the machine weighs on all alike): `count` keys at
    `rate`, then one burst at `burst_rate`, for each."""
    keys = {n: [] for n in names}
    bursts = {n: [] for n in names}
    for r in range(rounds):
        order = names if r % 2 == 0 else names[::-1]
        for name in order:
            if name == "reader":
                keys[name].append(bench.reader_keys(rate, count))
            else:
                bench.use(name)
                keys[name].append(bench.keys(rate, count))
        for name in order:
            if name == "reader":
                bursts[name].append(bench.reader_burst(burst_rate))
            else:
                bench.use(name)
                bursts[name].append(bench.burst(burst_rate))
    return keys, bursts


def print_interleaved(names, rate, count, burst_rate, keys, bursts):
    rounds = len(keys[names[0]])
    print("\nVelkanR beside the bare reader (wake_split.exe reader: reads and injects, nothing"
          " else), %d rounds interleaved" % rounds)
    print("keys: %d KeyRecords at %d/s per round, pooled (goal: p99 at most 1.5x the reader's)"
          % (count, rate))
    reader = summary([x for run in keys["reader"] for x in run["latencies"]])
    print("  %-10s %6s %5s %9s %8s %8s %8s  %-6s %s" % (
        "", "keys", "lost", "median ms", "p99 ms", "max ms", "p99 x", "goal", "p99 ms of each round"))
    for name in names:
        pooled = summary([x for run in keys[name] for x in run["latencies"]])
        ratio = pooled["p99"] / reader["p99"] if reader["p99"] > 0 else float("nan")
        lost = sum(run["lost"] for run in keys[name])
        met = name == "reader" or (lost == 0 and ratio <= 1.5)
        print("  %-10s %6d %5d %9.3f %8.3f %8.3f %8.2f  %-6s %s" % (
            name, pooled["count"], lost, pooled["median"], pooled["p99"], pooled["max"], ratio,
            "-" if name == "reader" else "met" if met else "MISSED",
            " ".join("%.2f" % run["p99"] for run in keys[name])))
    print("  by time since the keys began (a connection's start, then about when a 5 s timer"
          " set at the accept would fire):")
    for name in names:
        parts = []
        for label, low, high in (("0-1 s", 0, 1), ("1-4.5 s", 1, 4.5), ("4.5-5.5 s", 4.5, 5.5)):
            lags = [lag for run in keys[name] if len(run["latencies"]) == len(run["times"])
                    for t, lag in zip(run["times"], run["latencies"])
                    if low <= (t - run["times"][0]) / 1e9 < high]
            f = summary(lags)
            parts.append("%s p99 %.2f max %.2f" % (label, f["p99"], f["max"]))
        print("    %-10s %s" % (name, ", ".join(parts)))
    print("  stalls (keys over %.0f ms; round, seconds into it, worst ms, keys late):" % STALL_MS)
    for name in names:
        found = [st for r, run in enumerate(keys[name]) for st in stalls(run, r + 1)]
        worst = sorted(found, key=lambda st: -st[2])[:8]
        print("    %-10s %3d%s" % (name, len(found), "".join(
            "  r%d %.2fs %.1fms/%d" % st for st in worst)))

    print("bursts: 1 s of %d moves/s with a click and a key every 100 moves (goal: nothing lost"
          " or reordered, the last position kept,\n  median lag at most 5 ms above the reader's)"
          % burst_rate)
    reader_lag = sorted(b["lag"] for b in bursts["reader"])
    reader_median = figures.percentile(reader_lag, 0.5)
    print("  %-10s %5s %5s %6s %6s %10s %9s %9s %7s  %-6s %s" % (
        "", "lost", "order", "last", "cursor", "median lag", "max lag", "others ms", "- reader",
        "goal", "lag ms of each round"))
    for name in names:
        runs = bursts[name]
        lost = sum(b["lost"] for b in runs)
        order = sum(1 for b in runs if b["in_order"])
        last = sum(1 for b in runs if b["last_probe"] == b["expected"])
        cursor = sum(1 for b in runs if b["cursor"] == b["expected"])
        lags = sorted(b["lag"] for b in runs)
        median = figures.percentile(lags, 0.5)
        above = median - reader_median
        met = lost == 0 and order == last == cursor == len(runs) and above <= 5.0
        print("  %-10s %5d %2d/%-2d %3d/%-2d %3d/%-2d %10.3f %9.3f %9.2f %7.3f  %-6s %s" % (
            name, lost, order, len(runs), last, len(runs), cursor, len(runs), median, lags[-1],
            max(b["others_lag"]["max"] for b in runs), above,
            "-" if name == "reader" else "met" if met else "MISSED",
            " ".join("%.1f" % b["lag"] for b in runs)))
    print("  (order, last, cursor: rounds with the clicks and keys in order, the probe's last"
          " move and GetCursorPos at the burst's end)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=6)
    parser.add_argument("--round-keys", type=int, default=1000, help="KeyRecords per round")
    parser.add_argument("--round-rate", type=int, default=200)
    parser.add_argument("--round-burst", type=int, default=8000, help="moves/s of each round's burst")
    parser.add_argument("--also", action="append", default=[], metavar="NAME=PATH",
                        help="another VelkanR.exe to interleave with this build (e.g. before=...)")
    args = parser.parse_args()
    others = [tuple(a.split("=", 1)) for a in args.also]
    names = [name for name, _ in others] + ["VelkanR", "reader"]
    bench = Bench(others)
    try:
        keys, bursts = interleaved(bench, names, args.rounds, args.round_rate, args.round_keys,
                                   args.round_burst)
    finally:
        bench.close()
    print_interleaved(names, args.round_rate, args.round_keys, args.round_burst, keys, bursts)
    return 0


if __name__ == "__main__":
    sys.exit(main())
