#!/usr/bin/env python3
"""Velkan's memory under Wine: Velkan.exe idle with 20 remote PCs registered,
connected to 20, and after --seconds of moves at --rate to them: the Linux RSS
of its Wine process and what GetProcessMemoryInfo answers inside Wine; and the
floor of any small Win32 program here, forward_split.exe with as many links.

Usage: memory_bench.py [--peers N] [--seconds S] [--rate R]
"""
import argparse
import sys
import time

from velkan_rig import (  # first: puts the harness on the path
    Receiver, held, memory, move_seq, on_local_side, peer_ip, print_memory,
    proc_rss, start_forward_split, stop_forward_split, win_memory)


def bench_memory_idle(local, count, memory_rows):
    """Velkan idle with `count` remote PCs registered; and, for the floor of any
    small Win32 program under Wine here, forward_split.exe (a window, both
    low-level hooks, `count` UDP sockets) in the same prefix."""
    local.start([peer_ip(n) for n in range(1, count + 1)])
    try:
        time.sleep(1.0)
        memory_rows["Velkan idle, %d registered" % count] = memory(local)
    finally:
        local.stop()
    receiver = Receiver([peer_ip(n) for n in range(1, count + 1)])
    proc = start_forward_split(local, count, "posted")
    try:
        time.sleep(1.0)
        memory_rows["(floor: forward_split.exe, %d links)" % count] = {
            "rss": proc_rss(proc.pid), "win": win_memory(local.desktop, "ForwardSplit"),
            "held": held(local.desktop, "ForwardSplit")}
    finally:
        stop_forward_split(local, proc)
        receiver.stop()


def bench_memory_loaded(local, count, seconds, rate, memory_rows):
    """Velkan connected to `count` native remote PCs, before and after moves at
    `rate` for `seconds`."""
    peers, receiver = local.connect_natives(count)
    try:
        memory_rows["Velkan connected to %d" % count] = memory(local)
        times = move_seq(local.desktop, int(seconds * rate), int(1e6 / rate))
        receiver.drain(len(times) * count)
        memory_rows["Velkan after %g s of moves to %d" % (seconds, count)] = memory(local)
    finally:
        local.end_natives(peers, receiver)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--peers", type=int, default=20)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--rate", type=int, default=1000)
    args = parser.parse_args()
    rows = {}

    def bench(local):
        bench_memory_idle(local, args.peers, rows)
        bench_memory_loaded(local, args.peers, args.seconds, args.rate, rows)

    on_local_side(bench)
    print()
    print_memory(rows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
