#!/usr/bin/env python3
"""Velkan's whole chain under Wine: a key injected on Velkan's desktop (ui.exe,
extra information 0) to the key a real VelkanR injects on its own desktop
(probe.exe there, extra information 249); presses of F13 to F24 at 50 per second.
It prints the sizes of the datagrams captured on their way (28 bytes: sealed).
--link protected (a password and Protect=1 on both sides) or plain (Protect=0
on both); else VELKAN_BENCH_LINK's, else Protect as each program's default.

Usage: chain_bench.py [--presses N] [--link protected|plain]
"""
import argparse
import sys
import time

from velkan_rig import (  # first: puts the harness on the path
    PRESS_EVENT_INTERVAL_US, RemoteSide, WireTap, key_seq, on_local_side, pacing,
    press_keys, print_latency, set_link, split_presses)
from figures import summary  # noqa: E402


def bench_chain(local, remote, presses):
    """ui.exe on Velkan's desktop -> VelkanR's injection seen on the remote desktop."""
    rows = {}
    local.start(["127.0.0.1"])
    try:
        local.hotkey()
        local.wait_connected()
        time.sleep(1.0)
        remote.settle(0.3)
        remote.probe.clear()
        count = 2 * presses
        tap = WireTap()
        try:
            times = key_seq(local.desktop, count, PRESS_EVENT_INTERVAL_US)
            remote.wait_keys(count, 10)
        finally:
            packets = tap.stop()
        rate, gap = pacing(times[::2], 2 * PRESS_EVENT_INTERVAL_US)
        downs, ups, lost = split_presses(times, press_keys(count), remote.injected_keys())
        rows["chain: press, local ui -> remote hook"] = dict(summary(downs), lost=lost, rate=rate, gap=gap)
        rows["chain: release, local ui -> remote hook"] = dict(summary(ups), lost=lost, rate=rate, gap=gap)
        sizes = {}
        for _, payload in packets:
            sizes[payload] = sizes.get(payload, 0) + 1
        print("datagrams to VelkanR on the wire (UDP bytes: count): %s" % sizes)
        local.hotkey()  # ends the connection
        remote.settle(0.5)
        remote.probe.clear()
    finally:
        local.stop()
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--presses", type=int, default=1000)
    parser.add_argument("--link", choices=("protected", "plain"))
    args = parser.parse_args()
    set_link(args.link)

    def bench(local):
        remote = RemoteSide()
        try:
            return bench_chain(local, remote, args.presses)
        finally:
            remote.close()

    rows = on_local_side(bench)
    print()
    print_latency(rows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
