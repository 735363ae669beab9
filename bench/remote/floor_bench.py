#!/usr/bin/env python3
"""The floors under VelkanR's figures: ui.exe's own injections in VelkanR's
prefix to the probe's hook, and a native reader (Python, no Wine) woken by the
same sender as VelkanR's datagrams (this machine's floor for waking a blocked
reader).

Usage: floor_bench.py [--key-rates 200,1000] [--keys N]
"""
import argparse
import struct
import subprocess
import sys

from velkanr_rig import (  # first: puts the harness on the path
    FLOOR_MARK, KEYS, MOUSEEVENTF_MOVE_ABSOLUTE, SUMMARY_HEAD, Bench, PlainSender, now_ns,
    print_summary, send_paced, wait_until)
import harness  # noqa: E402
import peer  # noqa: E402
from figures import summary  # noqa: E402


def probe_floor(bench, presses=2000, paced=1000, moves=300):
    """ui.exe's own injections to the probe's hook: keys back to back (in
    batches of 100), keys one at a time 5 ms apart, absolute moves one at a time."""
    vk, scan = KEYS[0]
    rows = {}
    latencies = []
    batch = 100
    is_floor_key = lambda e: e.kind == "K" and e.extra == FLOOR_MARK
    for _ in range(presses // batch):
        bench.probe.clear()
        before = bench.desktop.keys(*[(vk, scan, i % 2 == 1, False, FLOOR_MARK)
                                     for i in range(batch)])
        bench.probe.wait_for(is_floor_key, 5, batch)
        seen = [e for e in bench.probe.events() if is_floor_key(e)]
        latencies += [harness.qpc_to_ns(e.qpc - q) for e, q in zip(seen, before)]
    rows["ui keys back to back"] = latencies
    latencies = []
    bench.probe.clear()
    start = now_ns()
    for i in range(paced):
        wait_until(start + i * 5_000_000)
        q = bench.desktop.key(vk, scan, up=i % 2 == 1, extra=FLOOR_MARK)
        e = bench.probe.wait_for(is_floor_key, 5, i + 1)
        latencies.append(harness.qpc_to_ns(e.qpc - q))
    rows["ui keys 5 ms apart"] = latencies
    latencies = []
    for i in range(moves):
        bench.probe.clear()
        q = bench.desktop.mouse(MOUSEEVENTF_MOVE_ABSOLUTE, 6400 + (i % 50) * 1024, 32768,
                               extra=FLOOR_MARK)
        e = bench.probe.wait_for(lambda e: e.kind == "M" and e.extra == FLOOR_MARK, 5)
        latencies.append(harness.qpc_to_ns(e.qpc - q))
    rows["ui absolute moves"] = latencies
    bench.probe.clear()
    return {name: summary(values) for name, values in rows.items()}

def native_floor(bench, rate, count, port=45603):
    """This machine's floor: a native reader blocked in recvfrom, in the
    desktop's namespace, woken by the same sender; it answers each datagram
    with its clock reading when the read returned."""
    code = ("import socket, struct, time\n"
            "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
            "s.bind(('0.0.0.0', %d))\n"
            "print('READY', flush=True)\n"
            "while True:\n"
            "    d, a = s.recvfrom(64)\n"
            "    t = time.clock_gettime_ns(time.CLOCK_MONOTONIC_RAW)\n"
            "    if d == bytes(3):\n"
            "        break\n"
            "    s.sendto(struct.pack('<q', t), a)\n" % port)
    reader = subprocess.Popen(["ip", "netns", "exec", bench.desktop.netns, sys.executable,
                               "-c", code], stdout=subprocess.PIPE, text=True)
    sender = PlainSender(bench.desktop.ip, port)
    try:
        if reader.stdout.readline().strip() != "READY":
            raise harness.HarnessError("the native reader did not start")
        times, _, _ = send_paced(sender.send, [peer.key_record(*KEYS[0])] * count, rate)
        reads = [struct.unpack("<q", a)[0] for a in sender.answers(count, 8)]
        sender.send(bytes(3))
        reader.wait(10)
    finally:
        sender.close()
        if reader.poll() is None:
            reader.kill()
            reader.wait(5)
    return summary([r - t for r, t in zip(reads, times)])


def print_floors(floors):
    if floors:
        print("\nfloors: ui.exe injecting in the same prefix -> the probe's hook; a native reader"
              " (Python, no Wine) woken by the same sender")
        print(SUMMARY_HEAD)
        for name, f in floors.items():
            print_summary(name, f)



def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--key-rates", default="200,1000")
    parser.add_argument("--keys", type=int, default=2000, help="datagrams to the native reader per rate")
    args = parser.parse_args()
    bench = Bench()
    try:
        floors = probe_floor(bench)
        for rate in [int(r) for r in args.key_rates.split(",") if r]:
            floors["native reader, %d/s" % rate] = native_floor(bench, rate, args.keys)
    finally:
        bench.close()
    print_floors(floors)
    return 0


if __name__ == "__main__":
    sys.exit(main())
