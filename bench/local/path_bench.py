#!/usr/bin/env python3
"""Where the time of Velkan's chain goes, under Wine: ui.exe -> Velkan's datagram
on the wire (a native receiver in the remote PC's place stamps the kernel's
arrival), ui.exe -> a low-level hook on Velkan's desktop (probe.exe), a datagram
sent by a native peer -> the key a real VelkanR injects; then forward_split.exe,
three ways of handing a hooked event on, with stamps: posted to a window whose
procedure sends (hook -> window procedure -> send -> wire), woken sender thread
(Velkan's way with one remote PC) and sent in the hook itself; and what single
calls cost under Wine.

Usage: path_bench.py [--presses N]
"""
import argparse
import gc
import sys
import time

from velkan_rig import (  # first: puts the harness on the path
    KEYS, PASSWORD, PORT_NO, PRESS_EVENT_INTERVAL_US, Receiver, RemoteSide,
    arrivals_by_key, key_seq, now_ns, on_local_side, peer_ip, press_keys,
    print_latency, split_presses, stamps, start_forward_split,
    stop_forward_split, wait_until)
import harness  # noqa: E402
import peer  # noqa: E402
from figures import summary  # noqa: E402


def bench_remote_floor(remote, presses):
    """A native peer's datagram -> the key VelkanR injects (the remote half)."""
    deadline = time.monotonic() + 30
    while True:
        link = peer.LocalPeer("127.0.0.1", PORT_NO)
        try:
            link.connect(timeout=2)
            break
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.2)
    try:
        reply = link.handshake(name="BENCH", password=PASSWORD)
        if reply is None or not reply.accepted:
            raise harness.HarnessError("VelkanR did not accept: %r" % (reply,))
        time.sleep(0.5)
        remote.settle(0.3)
        remote.probe.clear()
        keys = press_keys(2 * presses)
        records = [peer.key_record(vk, dict(KEYS)[vk], up) for vk, up in keys]
        udp = link._udp_socket()
        target = (link.host, link.port_no)
        times = []
        start = now_ns() + 20_000_000
        gc.disable()
        try:
            for i, record in enumerate(records):
                wait_until(start + i * PRESS_EVENT_INTERVAL_US * 1000)
                times.append(now_ns())
                udp.sendto(record, target)
        finally:
            gc.enable()
        remote.wait_keys(len(records), 10)
        downs, ups, lost = split_presses(times, keys, remote.injected_keys())
        link.bye()
        link.closed(5)
    finally:
        link.close()
    remote.settle(0.5)
    remote.probe.clear()
    return {"remote: press, native send -> remote hook": dict(summary(downs), lost=lost),
            "remote: release, native send -> remote hook": dict(summary(ups), lost=lost)}


def bench_local_floor(local, presses):
    """ui.exe -> Velkan's datagram on the wire (one native remote PC), without and
    then with a second low-level hook (probe.exe) on Velkan's desktop, which also
    gives ui.exe -> a hook."""
    rows = {}
    peers, receiver = local.connect_natives(1)
    probe = None
    try:
        count = 2 * presses
        keys = press_keys(count)
        times = key_seq(local.desktop, count, PRESS_EVENT_INTERVAL_US)
        receiver.drain(count)
        seen = arrivals_by_key(receiver.stop()).get(0, [])
        receiver = None
        downs, ups, lost = split_presses(times, keys, seen)
        rows["local: press, ui -> Velkan's datagram"] = dict(summary(downs), lost=lost)
        rows["local: release, ui -> Velkan's datagram"] = dict(summary(ups), lost=lost)

        # The same with probe.exe hooked after Velkan, so that its hook is asked first.
        receiver = Receiver([peer_ip(1)])
        probe = local.desktop.probe()
        times = key_seq(local.desktop, count, PRESS_EVENT_INTERVAL_US)
        receiver.drain(count)
        seen = arrivals_by_key(receiver.stop()).get(0, [])
        receiver = None
        hooked = [(e.t_ns, (e.vk, e.up)) for e in probe.events() if e.kind == "K" and e.extra == 0
                  and any(e.vk == vk for vk, _ in KEYS)]
        hook_downs, hook_ups, hook_lost = split_presses(times, keys, hooked)
        downs, ups, lost = split_presses(times, keys, seen)
        rows["local: press, ui -> probe hook (asked first)"] = dict(summary(hook_downs), lost=hook_lost)
        rows["local: press, ui -> datagram, probe hooked too"] = dict(summary(downs), lost=lost)
    finally:
        local.end_natives(peers, receiver)
        if probe is not None:
            probe.stop()
    return rows


def bench_split_path(local, presses):
    """forward_split with one remote PC, keys at 50/s: the hook posting to a
    window whose procedure sends (posted: ui -> hook -> window procedure -> send
    -> on the wire); the hook waking a sender thread of its own instead (wake,
    as Velkan's hook library hands events to its sender); and the send made in
    the hook itself (inhook: what the post and the wake cost)."""
    rows = {}
    count = 2 * presses
    keys = press_keys(count)
    for mode in ("posted", "wake", "inhook"):
        receiver = Receiver([peer_ip(1)])
        proc = start_forward_split(local, 1, mode)
        try:
            times = key_seq(local.desktop, count, PRESS_EVENT_INTERVAL_US)
            receiver.drain(count)
        finally:
            stop_forward_split(local, proc)
            arrivals = receiver.stop()
        seen = []
        for _, kernel_ns, _, data in arrivals:
            if len(data) >= 32 and data[:2] == b"VK":
                _, vk, up, _, hook, procedure, send = stamps(data)
                seen.append(((vk, bool(up)), hook, procedure, send, kernel_ns))
        # forward_split sees every key, in order; pair the key-downs with the injections.
        downs = [(t, k) for t, k in zip(times, keys) if not k[1]]
        seen_downs = [x for x in seen if not x[0][1]]
        pairs = [(t, x) for (t, k), x in zip(downs, seen_downs) if k == x[0]]
        lost = len(downs) - len(pairs)
        name = "path %s: press, " % mode
        if mode == "posted":
            rows[name + "ui -> hook"] = dict(summary([x[1] - t for t, x in pairs]), lost=lost)
            rows[name + "hook -> window procedure"] = dict(summary([x[2] - x[1] for t, x in pairs]))
            rows[name + "send called -> on the wire"] = dict(summary([x[4] - x[3] for t, x in pairs]))
        elif mode == "wake":
            rows[name + "hook -> sender thread"] = dict(summary([x[2] - x[1] for t, x in pairs]))
        rows[name + "ui -> on the wire"] = dict(summary([x[4] - t for t, x in pairs]), lost=lost)
    return rows


def bench_calls(local):
    """Microseconds per call under Wine (forward_split calls)."""
    receiver = Receiver([peer_ip(1)])
    try:
        proc = start_forward_split(local, 1, "calls")
        proc.wait(60)
    finally:
        receiver.stop()
    out = {}
    for line in proc.log().splitlines():
        part = line.split()
        if len(part) == 3 and part[0] == "CALL":
            out[part[1]] = float(part[2])
    return out


def print_calls(calls):
    print("one call under Wine (us): " + ", ".join("%s %.1f" % kv for kv in calls.items()))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--presses", type=int, default=500)
    args = parser.parse_args()

    def bench(local):
        rows = {}
        remote = RemoteSide()
        try:
            rows.update(bench_remote_floor(remote, args.presses))
        finally:
            remote.close()
        rows.update(bench_local_floor(local, args.presses))
        rows.update(bench_split_path(local, args.presses))
        return rows, bench_calls(local)

    rows, calls = on_local_side(bench)
    print()
    print_latency(rows)
    print()
    print_calls(calls)
    return 0


if __name__ == "__main__":
    sys.exit(main())
