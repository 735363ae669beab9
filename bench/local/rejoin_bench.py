#!/usr/bin/env python3
"""A remote PC that restarts during a connection, under Wine: --peers native
remote PCs connected, then the first one gone (its connection closed, nothing
listening) and back --rounds times. Prints the time from the restarted PC
listening again to the first record it gets (F24 presses every 50 ms show when
it is in), and the other PCs' latency (ui.exe -> the record's arrival at the
last of them) with all there and while the gone PC is tried again.

Usage: rejoin_bench.py [--peers N] [--rounds N] [--presses N]
"""
import argparse
import sys
import time

from velkan_rig import (  # first: puts the harness on the path
    KEYS, PORT_NO, harness, now_ns, on_local_side, peer, peer_ip, print_latency)
from figures import summary  # noqa: E402

VK_F24, SCAN_F24 = KEYS[-1]


def presses_to_the_others(local, others, presses):
    """`presses` F24 presses 20 ms apart; the latency of each key-down at the last
    of `others` (the remotes' own clock stamps, CLOCK_MONOTONIC_RAW)."""
    before = [len(p.datagrams) for p in others]
    sent = []
    for _ in range(presses):
        qpc = local.desktop.keys((VK_F24, SCAN_F24), (VK_F24, SCAN_F24, True))[0]
        sent.append(harness.qpc_to_ns(qpc))
        time.sleep(0.02)
    time.sleep(0.5)
    latencies, lost = [], 0
    for i, t in enumerate(sent):
        arrivals = []
        for p, start in zip(others, before):
            downs = [ts for ts, d in p.datagrams[start:] if d == bytes([0x01, VK_F24, SCAN_F24])]
            if len(downs) > i:
                arrivals.append(downs[i])
        if len(arrivals) < len(others):
            lost += 1
        else:
            latencies.append(max(arrivals) - t)
    return latencies, lost


def bench_rejoin(local, count, rounds, presses):
    peers = [peer.RemotePeer(peer_ip(n), PORT_NO, reply=peer.accept()) for n in range(1, count + 1)]
    rows = {}
    try:
        local.start([peer_ip(n) for n in range(1, count + 1)])
        local.hotkey()
        for p in peers:
            p.wait_hello(timeout=20)
        local.wait_connected()
        time.sleep(1.0)
        latencies, lost = presses_to_the_others(local, peers[1:], presses)
        rows["others, all %d there: ui -> last PC" % count] = dict(summary(latencies), lost=lost)
        back_ms = []
        tried_latencies, tried_lost = [], 0
        for _ in range(rounds):
            peers[0].close()
            time.sleep(0.3)
            # Nothing listens: the tries run meanwhile.
            got, missed = presses_to_the_others(local, peers[1:], presses // rounds)
            tried_latencies += got
            tried_lost += missed
            peers[0] = peer.RemotePeer(peer_ip(1), PORT_NO, reply=peer.accept())
            ready = now_ns()
            deadline = time.monotonic() + 20
            while not peers[0].datagrams and time.monotonic() < deadline:
                local.desktop.keys((VK_F24, SCAN_F24), (VK_F24, SCAN_F24, True))
                time.sleep(0.05)
            if peers[0].datagrams:
                back_ms.append((peers[0].datagrams[0][0] - ready) / 1e6)
        rows["others, while PC 1 is tried again: ui -> last PC"] = dict(summary(tried_latencies),
                                                                        lost=tried_lost)
    finally:
        for p in peers:
            p.close()
        local.stop()
    return rows, back_ms


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--peers", type=int, default=5)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--presses", type=int, default=200)
    args = parser.parse_args()
    rows, back_ms = on_local_side(lambda local: bench_rejoin(local, args.peers, args.rounds, args.presses))
    print()
    print_latency(rows)
    print()
    print("restarted PC listening -> its first record (ms), %d of %d rounds: %s"
          % (len(back_ms), args.rounds, ", ".join("%.0f" % ms for ms in back_ms)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
