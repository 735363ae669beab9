#!/usr/bin/env python3
"""Where VelkanR's time goes, under Wine: bench-bin/wake_split.exe in VelkanR's
place reads and injects as the worker does and stamps each read, which splits
a record's time into reaching the blocked reader and injecting; the cost of
one read while datagrams wait; the cost of the calls the worker makes around
its reads.

Usage: split_bench.py [--keys N] [--key-rates 200,1000] [--drain N] [--repeat N]
"""
import argparse
import struct
import sys

from velkanr_rig import (  # first: puts the harness on the path
    SUMMARY_HEAD, WAKE_SPLIT, Bench, PlainSender, key_sequence, match_in_order, print_summary,
    send_paced)
import harness  # noqa: E402
import peer  # noqa: E402
from figures import summary  # noqa: E402


def split(bench, rate, count, port=45600):
    """wake_split.exe in VelkanR's place: KeyRecords at `rate`; each read's
    stamp splits the time into reaching the blocked reader and injecting."""
    proc = bench.start_wake_split("inject", port)
    sender = PlainSender(bench.desktop.ip, port)
    bench.probe.clear()
    sent_keys = key_sequence(count)
    records = [peer.key_record(vk, scan, up) for (vk, scan), up in sent_keys]
    times, _, _ = send_paced(sender.send, records, rate)
    # One answer per datagram, in the order of the reads: the read's qpc.
    reads = [harness.qpc_to_ns(struct.unpack("<q", a)[0]) for a in sender.answers(count, 8)]
    bench.wait_injected(lambda e: e.kind == "K", count, 5)
    seen = bench.seen_keys()
    to_hook, lost, _ = match_in_order(list(zip(reads, sent_keys)), seen)
    total, _, _ = match_in_order(list(zip(times, sent_keys)), seen)
    sender.send(peer.bye_record())
    proc.wait(10)
    sender.close()
    bench.settle()
    bench.probe.clear()
    return {"sent -> read returns": summary([r - t for r, t in zip(reads, times)]),
            "read returns -> hook": summary(to_hook),
            "sent -> hook": summary(total)}, lost + count - len(reads)


def drain(bench, count, port=45601):
    """The cost of one non-blocking read under Wine while datagrams wait:
    `count` moves sent back to back to wake_split.exe in drain mode."""
    proc = bench.start_wake_split("drain", port)
    sender = PlainSender(bench.desktop.ip, port)
    record = peer.mouse_record(peer.MOVE, 100, 100)
    for _ in range(count):
        sender.send(record)
    sent_by = sender.send(peer.bye_record())
    answer = sender.answers(1, 48, timeout=30)
    proc.wait(10)
    sender.close()
    if not answer:
        raise harness.HarnessError("wake_split.exe drain gave no figures: " + proc.log())
    got, reads_ticks, empty, empty_ticks, first, last = struct.unpack("<6q", answer[0])
    return dict(sent=count, read=got, per_read_us=reads_ticks * 0.1 / max(1, got - 1),
                empty=empty, reads_per_s=(got - 1) * 1e7 / max(1, last - first),
                behind_ms=(harness.qpc_to_ns(last) - sent_by) / 1e6)

def calls(bench, port=45602):
    """Microseconds per call, under Wine, of what the worker calls around its reads."""
    proc = bench.desktop.start(str(WAKE_SPLIT), port, "calls")
    if proc.wait(60) != 0:
        raise harness.HarnessError("wake_split.exe calls failed: " + proc.log())
    out = {}
    for line in proc.log().splitlines():
        part = line.split()
        if len(part) == 2 and part[0] in ("FIONBIO", "empty-recvfrom", "FIONREAD",
                                          "screen-size"):
            out[part[0]] = float(part[1])
    return out


def print_split(split_rows, drain_rows, calls):
    print("\nwhere the time goes: wake_split.exe reads and injects as VelkanR's worker does")
    if split_rows:
        print(SUMMARY_HEAD)
        for rate, parts, lost in split_rows:
            for name, f in parts.items():
                print_summary("%d/s %s" % (rate, name), f)
            if lost:
                print("  %d/s: %d records lost" % (rate, lost))
    for d in drain_rows:
        print("  %d moves waiting: %.1f us per non-blocking read (%.0f reads/s), %d read,"
              " the last %.0f ms after the last send"
              % (d["sent"], d["per_read_us"], d["reads_per_s"], d["read"], d["behind_ms"]))
    if calls:
        print("  one call with nothing queued, us: " + ", ".join(
            "%s %.1f" % (name, value) for name, value in calls.items())
            + " (screen-size: both GetSystemMetrics of a move)")



def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--keys", type=int, default=2000, help="KeyRecords per rate (0: none)")
    parser.add_argument("--key-rates", default="200,1000")
    parser.add_argument("--drain", type=int, default=8000,
                        help="moves sent back to back (0: none)")
    parser.add_argument("--repeat", type=int, default=1)
    args = parser.parse_args()
    key_rates = [int(r) for r in args.key_rates.split(",") if r] if args.keys else []
    bench = Bench()
    split_rows, drain_rows = [], []
    try:
        for _ in range(args.repeat):
            for rate in key_rates:
                split_rows.append((rate,) + split(bench, rate, args.keys))
            if args.drain:
                drain_rows.append(drain(bench, args.drain))
        found = calls(bench)
    finally:
        bench.close()
    print_split(split_rows, drain_rows, found)
    return 0


if __name__ == "__main__":
    sys.exit(main())
