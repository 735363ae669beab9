#!/usr/bin/env python3
"""Velkan under a mouse faster than its sends: absolute moves generated at
8,000 per second to 20 native remote PCs, with a click and a key press after
every chunk of moves, then one last move. Prints, per run: the rate reached,
how many PCs got the identical stream, the clicks and keys lost or out of
order, and on how many PCs the last position is right. Merged moves are
expected; nothing else may differ.

Usage: burst_bench.py [--peers N] [--chunks N] [--moves N] [--interval-us U]
"""
import argparse
import sys

from velkan_rig import move_seq, on_local_side, pacing  # first: puts the harness on the path

VK_A, SCAN_A = 0x41, 0x1E
LAST = (640, 512)  # 32768 of 65536 on the 1280 x 1024 desktop


def bench_burst(local, count, chunks, moves, interval_us):
    peers, receiver = local.connect_natives(count)
    times = []
    try:
        for _ in range(chunks):
            times += move_seq(local.desktop, moves, interval_us)
            local.desktop.mouse(0x0002)
            local.desktop.mouse(0x0004)
            local.desktop.keys((VK_A, SCAN_A), (VK_A, SCAN_A, True))
        local.desktop.mouse(0x8001, 32768, 32768)
        receiver.drain(10 ** 9, quiet=2.0)
        arrivals = receiver.stop()
        receiver = None
    finally:
        local.end_natives(peers, receiver)

    per_pc = [[data for index, _, _, data in arrivals if index == pc] for pc in range(count)]
    expected = [b"\x81\x00\x00\x00\x00", b"\x82\x00\x00\x00\x00",
                bytes([0x01, VK_A, SCAN_A]), bytes([0x41, VK_A, SCAN_A])] * chunks
    others_right = 0
    last_right = 0
    for stream in per_pc:
        others = [d for d in stream if d[0] != 0x80]
        # A button record carries the position of its message; only the kind counts here.
        kinds = [d[:1] if d[0] & 0x80 else d for d in others]
        others_right += kinds == [d[:1] if d[0] & 0x80 else d for d in expected]
        moves_seen = [d for d in stream if d[0] == 0x80]
        last_right += bool(moves_seen) and (int.from_bytes(moves_seen[-1][1:3], "little", signed=True),
                                            int.from_bytes(moves_seen[-1][3:5], "little", signed=True)) == LAST
    identical = sum(stream == per_pc[0] for stream in per_pc)
    rate, gap = pacing(times, interval_us)
    sent = sum(1 for d in per_pc[0] if d[0] == 0x80)
    print()
    print("burst: %d moves generated at %.0f/s (widest gap %.1f ms) to %d PCs, a click and a key"
          " after every %d" % (len(times), rate, gap, count, moves))
    print("  moves sent to the first PC (the rest merged): %d" % sent)
    print("  PCs with the first PC's stream, record for record: %d of %d" % (identical, count))
    print("  PCs with every click and key, in order: %d of %d" % (others_right, count))
    print("  PCs whose last position is right: %d of %d" % (last_right, count))
    return 0 if identical == others_right == last_right == count else 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--peers", type=int, default=20)
    parser.add_argument("--chunks", type=int, default=10)
    parser.add_argument("--moves", type=int, default=800)
    parser.add_argument("--interval-us", type=int, default=125)
    args = parser.parse_args()
    return on_local_side(lambda local: bench_burst(local, args.peers, args.chunks, args.moves,
                                                   args.interval_us))


if __name__ == "__main__":
    sys.exit(main())
