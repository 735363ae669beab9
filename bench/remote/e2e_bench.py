#!/usr/bin/env python3
"""VelkanR end to end under Wine: from a datagram leaving the native test peer
(now_ns() taken right before sendto) to the injected event seen by probe.exe's
low-level hooks in VelkanR's own prefix. Both ends read CLOCK_MONOTONIC_RAW (a
probe qpc times 100 ns is that clock), so the figures need no clock matching.

  keys    KeyRecords at a steady rate (presses and releases of F13 to F24 in
          turn): the latency of each record, and the records lost.
  burst   one second of mouse moves at a high rate with a left click and a key
          press every 100 moves: clicks and keys lost or out of order, where
          the pointer ends, the lag of the burst's last move and of the clicks
          and keys, and how many moves were injected (the worker merges moves
          that wait behind each other).
  split   where the time goes: bench-bin/wake_split.exe in VelkanR's place reads
          and injects as the worker does and stamps each read, which splits a
          record's time into reaching the blocked reader and injecting; the
          cost of one read while datagrams wait; the cost of the calls the
          worker makes around its reads.
  floors  ui.exe's own injections to the probe's hook (the probe's floor), and a
          native reader (Python, no Wine) woken by the same sender (this
          machine's floor for waking a blocked reader).

VelkanR runs on a Desktop in a network namespace of its own, so its ports never
meet those of other tests on this machine. Prints a compact table.

Usage: e2e_bench.py [--keys N] [--key-rates 200,1000] [--burst-rates 4000,8000]
                    [--split N] [--drain N] [--repeat N] [--no-floor]
"""
import argparse
import gc
import os
import shutil
import socket
import struct
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "bench"))

import figures  # noqa: E402
import harness  # noqa: E402
import peer  # noqa: E402
import programs  # noqa: E402
from figures import summary  # noqa: E402

now_ns = harness.now_ns

INJECTED_MARK = 249
FLOOR_MARK = 7  # what ui.exe's own injections carry, to tell them apart
WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP = 0x200, 0x201, 0x202
MOUSEEVENTF_MOVE_ABSOLUTE = 0x8001
WAKE_SPLIT = ROOT / "build" / "win" / "bench-bin" / "wake_split.exe"
ANSWER_BUFFER = 4 * 1024 * 1024  # room for every answer until they are read
# F13 to F24 with their scan codes: harmless keys that nothing on the desktop reads.
KEYS = [(0x7C, 0x64), (0x7D, 0x65), (0x7E, 0x66), (0x7F, 0x67), (0x80, 0x68), (0x81, 0x69),
        (0x82, 0x6A), (0x83, 0x6B), (0x84, 0x6C), (0x85, 0x6D), (0x86, 0x6E), (0x87, 0x76)]

# The burst's sender screen differs from VelkanR's (1280 x 1024), so every move
# is scaled. Its moves stay inside (50..1449, 50..749); the last one goes to
# FINAL, a point no earlier move reaches, that lands on a whole pixel.
SENDER = (1920, 1080)
FINAL = (1500, 810)


# ---------------------------------------------------------------- figures

def match_in_order(sent, seen):
    return figures.match_in_order(sent, seen, window=16)


def key_sequence(count):
    """Presses and releases of F13 to F24 in turn: ((vk, scan), up) each."""
    return [(KEYS[i // 2 % len(KEYS)], i % 2 == 1) for i in range(count)]


def steal_ms():
    """Time the hypervisor ran something else while this machine's CPUs wanted to run."""
    with open("/proc/stat") as f:
        return int(f.readline().split()[8]) * 1000 / os.sysconf("SC_CLK_TCK")


# ---------------------------------------------------------------- sending

def wait_until(t_ns):
    figures.wait_until(t_ns, spin_ns=300_000)


def send_paced(send, records, rate):
    """Calls send(record) -> now_ns() before its sendto, one record every 1/rate
    s. Returns the send times, the achieved rate and the worst lateness (ms)
    against the schedule."""
    interval = 1e9 / rate
    times = [0] * len(records)
    start = now_ns() + 20_000_000
    gc.disable()
    try:
        for i, record in enumerate(records):
            wait_until(start + int(i * interval))
            times[i] = send(record)
    finally:
        gc.enable()
    late = max(t - (start + int(i * interval)) for i, t in enumerate(times)) / 1e6
    span = times[-1] - times[0]
    achieved = (len(times) - 1) * 1e9 / span if span > 0 else float("inf")
    return times, achieved, late


class PlainSender:
    """A UDP socket towards a reader that is not VelkanR, with room for its answers."""

    def __init__(self, host, port):
        self.target = (host, port)
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, ANSWER_BUFFER)

    def send(self, record):
        t = now_ns()
        self.udp.sendto(record, self.target)
        return t

    def answers(self, count, size, timeout=5):
        """Up to `count` answers of `size` bytes, until none comes for `timeout` s."""
        self.udp.settimeout(timeout)
        out = []
        try:
            while len(out) < count:
                out.append(self.udp.recv(64)[:size])
        except socket.timeout:
            pass
        return out

    def close(self):
        self.udp.close()


# ---------------------------------------------------------------- the bench

class Bench:
    """One Desktop with the probe and VelkanR; one connection per scenario."""

    def __init__(self, others=()):
        """others: (name, path of a VelkanR.exe) to run in turn with this tree's
        build, each from a folder of its own beside the program folder."""
        if not WAKE_SPLIT.is_file():
            raise harness.HarnessError("not built (run ./scripts/build.sh): %s" % WAKE_SPLIT)
        self.desktop = harness.Desktop("bench", netns="vrbench")
        self.probe = self.desktop.probe()
        programs.install_velkanr(self.desktop)
        self.programs = {"VelkanR": self.desktop.workdir / "VelkanR.exe"}
        for name, path in others:
            folder = self.desktop.workdir / name
            folder.mkdir()
            shutil.copy2(path, folder / "VelkanR.exe")
            shutil.copy2(harness.DIST / "QX.WAV", folder / "QX.WAV")
            self.programs[name] = folder / "VelkanR.exe"
        self.running = None
        self.use("VelkanR")

    def use(self, name):
        """Runs the VelkanR called `name`, ending the one that runs (one copy at a time)."""
        if self.running == name:
            return
        if self.running is not None:
            self.desktop.end_program(self.remote, "VelkanR")
            self.settle()
        self.remote = programs.start_velkanr(self.desktop, peer.DEFAULT_PORT_NO, str(self.programs[name]))
        self.running = name

    def close(self):
        self.desktop.close()

    def connect(self, width, height):
        """A LocalPeer whose HelloRecord VelkanR has accepted."""
        deadline = time.monotonic() + 30
        while True:
            local = peer.LocalPeer(self.desktop.ip)
            try:
                local.connect(timeout=2)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        reply = local.handshake(name="BENCH", width=width, height=height)
        if reply is None or not reply.accepted:
            local.close()
            raise harness.HarnessError("VelkanR did not accept the connection: %r" % (reply,))
        return local

    def end(self, local):
        """Ends the connection with a ByeRecord and lets the releases pass."""
        local.bye()
        local.closed(5)
        local.close()
        self.settle()
        self.probe.clear()

    def settle(self, quiet=0.3, timeout=10):
        """Waits until the probe has seen nothing new for `quiet` seconds."""
        self.probe.settle(quiet, timeout)

    def injected(self):
        return [e for e in self.probe.events() if e.extra == INJECTED_MARK]

    def wait_injected(self, pred, count, timeout):
        deadline = time.monotonic() + timeout
        while sum(1 for e in self.injected() if pred(e)) < count and time.monotonic() < deadline:
            time.sleep(0.01)

    def seen_keys(self):
        return [(e.t_ns, ((e.vk, e.scan), e.up)) for e in self.injected() if e.kind == "K"]

    # -- VelkanR

    def keys(self, rate, count):
        local = self.connect(*harness.SCREEN)
        result = self.keys_to(local.send_udp, rate, count)
        self.end(local)
        return result

    def keys_to(self, send, rate, count):
        """KeyRecords through send(record) at `rate`; with the latency of each
        key in sent order (None when lost) under "each" and the send times."""
        self.probe.clear()
        sent_keys = key_sequence(count)
        records = [peer.key_record(vk, scan, up) for (vk, scan), up in sent_keys]
        steal = steal_ms()
        times, achieved, late = send_paced(send, records, rate)
        steal = steal_ms() - steal
        self.wait_injected(lambda e: e.kind == "K", count, 5)
        latencies, lost, skipped = match_in_order(list(zip(times, sent_keys)), self.seen_keys())
        return dict(summary(latencies), sent=count, rate=achieved, late=late, lost=lost,
                    extra=skipped, steal=steal, latencies=latencies, times=times)

    def burst(self, rate):
        local = self.connect(*SENDER)
        result = self.burst_to(local.send_udp, rate)
        self.end(local)
        return result

    def burst_to(self, send, rate):
        send(peer.mouse_record(peer.MOVE, 50, 50))  # from a known place away from FINAL
        self.settle(0.2)
        self.probe.clear()
        records, others = [], []  # others: the clicks and keys, in sent order
        key_turn = 0
        for i in range(rate - 1):
            records.append(peer.mouse_record(peer.MOVE, 50 + i * 13 % 1400, 50 + i * 7 % 700))
            if (i + 1) % 100 == 0:
                vk, scan = KEYS[key_turn % len(KEYS)]
                key_turn += 1
                records += [peer.mouse_record(peer.LDOWN), peer.mouse_record(peer.LUP),
                            peer.key_record(vk, scan), peer.key_record(vk, scan, up=True)]
                others += [("M", WM_LBUTTONDOWN), ("M", WM_LBUTTONUP), ("K", vk, False),
                           ("K", vk, True)]
        records.append(peer.mouse_record(peer.MOVE, *FINAL))
        moves_sent = rate
        # The clicks and keys come between the moves, which run at `rate` for one second.
        times, achieved, late = send_paced(send, records, rate * len(records) / moves_sent)
        achieved *= moves_sent / len(records)
        final = (FINAL[0] * harness.SCREEN[0] // SENDER[0],
                 FINAL[1] * harness.SCREEN[1] // SENDER[1])
        self.wait_injected(lambda e: e.kind == "M" and e.msg == WM_MOUSEMOVE
                           and (e.x, e.y) == final, 1, 5)
        # At once: under Wine on a bare Xvfb the injected moves do not move the X
        # pointer, and GetCursorPos answers from X once the last move is 100 ms old.
        cursor = self.desktop.cursor()
        self.settle()
        events = self.injected()
        moves = [e for e in events if e.kind == "M" and e.msg == WM_MOUSEMOVE]
        landed = next((e for e in moves if (e.x, e.y) == final), None)
        seen_others = []
        for e in events:
            if e.kind == "K":
                seen_others.append((e.t_ns, ("K", e.vk, e.up)))
            elif e.msg in (WM_LBUTTONDOWN, WM_LBUTTONUP):
                seen_others.append((e.t_ns, ("M", e.msg)))
        other_times = [t for t, r in zip(times, records) if r[0] != 0x80]  # 0x80: a move
        other_lags, lost, skipped = match_in_order(list(zip(other_times, others)), seen_others)
        return dict(moves_sent=moves_sent, others_sent=len(others), rate=achieved, late=late,
                    moves_injected=len(moves), lost=lost, extra=skipped,
                    in_order=[k for _, k in seen_others] == others, expected=final,
                    last_probe=(moves[-1].x, moves[-1].y) if moves else None, cursor=cursor,
                    others_lag=summary(other_lags),
                    lag=(landed.t_ns - times[-1]) / 1e6 if landed else float("nan"))

    # -- where the time goes

    def start_wake_split(self, mode, port, *more):
        proc = self.desktop.start(str(WAKE_SPLIT), port, mode, *more)
        deadline = time.monotonic() + 30
        while "READY" not in proc.log():
            if not proc.alive() or time.monotonic() > deadline:
                raise harness.HarnessError("wake_split.exe %s did not start: %s"
                                           % (mode, proc.log()))
            time.sleep(0.05)
        return proc

    def split(self, rate, count, port=45600):
        """wake_split.exe in VelkanR's place: KeyRecords at `rate`; each read's
        stamp splits the time into reaching the blocked reader and injecting."""
        proc = self.start_wake_split("inject", port)
        sender = PlainSender(self.desktop.ip, port)
        self.probe.clear()
        sent_keys = key_sequence(count)
        records = [peer.key_record(vk, scan, up) for (vk, scan), up in sent_keys]
        times, _, _ = send_paced(sender.send, records, rate)
        # One answer per datagram, in the order of the reads: the read's qpc.
        reads = [harness.qpc_to_ns(struct.unpack("<q", a)[0]) for a in sender.answers(count, 8)]
        self.wait_injected(lambda e: e.kind == "K", count, 5)
        seen = self.seen_keys()
        to_hook, lost, _ = match_in_order(list(zip(reads, sent_keys)), seen)
        total, _, _ = match_in_order(list(zip(times, sent_keys)), seen)
        sender.send(peer.bye_record())
        proc.wait(10)
        sender.close()
        self.settle()
        self.probe.clear()
        return {"sent -> read returns": summary([r - t for r, t in zip(reads, times)]),
                "read returns -> hook": summary(to_hook),
                "sent -> hook": summary(total)}, lost + count - len(reads)

    def reader_keys(self, rate, count, port=45604):
        """keys_to with the bare reader (wake_split.exe reader) in VelkanR's place."""
        proc = self.start_wake_split("reader", port)
        sender = PlainSender(self.desktop.ip, port)
        try:
            return self.keys_to(sender.send, rate, count)
        finally:
            self.end_reader(proc, sender)

    def reader_burst(self, rate, port=45605):
        """burst_to with the bare reader in VelkanR's place, scaling from SENDER."""
        proc = self.start_wake_split("reader", port, *SENDER)
        sender = PlainSender(self.desktop.ip, port)
        try:
            return self.burst_to(sender.send, rate)
        finally:
            self.end_reader(proc, sender)

    def end_reader(self, proc, sender):
        sender.send(peer.bye_record())
        if proc.wait(10) is None:
            proc.kill()
        sender.close()
        self.settle()
        self.probe.clear()

    def drain(self, count, port=45601):
        """The cost of one non-blocking read under Wine while datagrams wait:
        `count` moves sent back to back to wake_split.exe in drain mode."""
        proc = self.start_wake_split("drain", port)
        sender = PlainSender(self.desktop.ip, port)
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

    def calls(self, port=45602):
        """Microseconds per call, under Wine, of what the worker calls around its reads."""
        proc = self.desktop.start(str(WAKE_SPLIT), port, "calls")
        if proc.wait(60) != 0:
            raise harness.HarnessError("wake_split.exe calls failed: " + proc.log())
        out = {}
        for line in proc.log().splitlines():
            part = line.split()
            if len(part) == 2 and part[0] in ("FIONBIO", "empty-recvfrom", "FIONREAD",
                                              "screen-size"):
                out[part[0]] = float(part[1])
        return out

    # -- floors

    def probe_floor(self, presses=2000, paced=1000, moves=300):
        """ui.exe's own injections to the probe's hook: keys back to back (in
        batches of 100), keys one at a time 5 ms apart, absolute moves one at a time."""
        vk, scan = KEYS[0]
        rows = {}
        latencies = []
        batch = 100
        is_floor_key = lambda e: e.kind == "K" and e.extra == FLOOR_MARK
        for _ in range(presses // batch):
            self.probe.clear()
            before = self.desktop.keys(*[(vk, scan, i % 2 == 1, False, FLOOR_MARK)
                                         for i in range(batch)])
            self.probe.wait_for(is_floor_key, 5, batch)
            seen = [e for e in self.probe.events() if is_floor_key(e)]
            latencies += [harness.qpc_to_ns(e.qpc - q) for e, q in zip(seen, before)]
        rows["ui keys back to back"] = latencies
        latencies = []
        self.probe.clear()
        start = now_ns()
        for i in range(paced):
            wait_until(start + i * 5_000_000)
            q = self.desktop.key(vk, scan, up=i % 2 == 1, extra=FLOOR_MARK)
            e = self.probe.wait_for(is_floor_key, 5, i + 1)
            latencies.append(harness.qpc_to_ns(e.qpc - q))
        rows["ui keys 5 ms apart"] = latencies
        latencies = []
        for i in range(moves):
            self.probe.clear()
            q = self.desktop.mouse(MOUSEEVENTF_MOVE_ABSOLUTE, 6400 + (i % 50) * 1024, 32768,
                                   extra=FLOOR_MARK)
            e = self.probe.wait_for(lambda e: e.kind == "M" and e.extra == FLOOR_MARK, 5)
            latencies.append(harness.qpc_to_ns(e.qpc - q))
        rows["ui absolute moves"] = latencies
        self.probe.clear()
        return {name: summary(values) for name, values in rows.items()}

    def native_floor(self, rate, count, port=45603):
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
        reader = subprocess.Popen(["ip", "netns", "exec", self.desktop.netns, sys.executable,
                                   "-c", code], stdout=subprocess.PIPE, text=True)
        sender = PlainSender(self.desktop.ip, port)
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


# ---------------------------------------------------------------- the table

def print_table(load, key_rows, burst_rows, split_rows, drain_rows, calls, floors):
    print("VelkanR end to end under Wine: datagram sent by the native peer -> the probe's hook"
          " in VelkanR's prefix")
    print("load average %.1f before, %.1f after (%d cores; other tests may run)"
          % (load[0], load[1], os.cpu_count()))
    head = "  %-30s %6s %9s %8s %8s" % ("", "count", "median ms", "p99 ms", "max ms")
    row = "  %-30s %6d %9.3f %8.3f %8.3f"

    if key_rows:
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

    if burst_rows:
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

    if split_rows or drain_rows or calls:
        print("\nwhere the time goes: wake_split.exe reads and injects as VelkanR's worker does")
    if split_rows:
        print(head)
        for rate, parts, lost in split_rows:
            for name, f in parts.items():
                print(row % ("%d/s %s" % (rate, name), f["count"], f["median"], f["p99"],
                             f["max"]))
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

    if floors:
        print("\nfloors: ui.exe injecting in the same prefix -> the probe's hook; a native reader"
              " (Python, no Wine) woken by the same sender")
        print(head)
        for name, f in floors.items():
            print(row % (name, f["count"], f["median"], f["p99"], f["max"]))

    print("\n(achieved: the rate actually sent; late: the sender's worst lateness against its"
          " schedule; steal: CPU time the hypervisor took during the run, all CPUs)")


# ---------------------------------------------------------------- interleaved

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
    parser.add_argument("--keys", type=int, default=10000, help="KeyRecords per rate (0: none)")
    parser.add_argument("--key-rates", default="200,1000")
    parser.add_argument("--burst-rates", default="4000,8000")
    parser.add_argument("--split", type=int, default=2000,
                        help="KeyRecords per rate to wake_split.exe (0: none)")
    parser.add_argument("--drain", type=int, default=8000,
                        help="moves sent back to back to wake_split.exe (0: none)")
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--no-floor", action="store_true")
    parser.add_argument("--rounds", type=int, default=6,
                        help="interleaved rounds of VelkanR and the bare reader (0: none)")
    parser.add_argument("--round-keys", type=int, default=1000, help="KeyRecords per round")
    parser.add_argument("--round-rate", type=int, default=200)
    parser.add_argument("--round-burst", type=int, default=8000, help="moves/s of each round's burst")
    parser.add_argument("--also", action="append", default=[], metavar="NAME=PATH",
                        help="another VelkanR.exe to interleave with this build (e.g. before=...)")
    parser.add_argument("--only-rounds", action="store_true",
                        help="the interleaved rounds alone")
    args = parser.parse_args()
    others = [tuple(a.split("=", 1)) for a in args.also]
    if args.only_rounds:
        args.keys = args.split = args.drain = 0
        args.burst_rates = ""
        args.no_floor = True
    key_rates = [int(r) for r in args.key_rates.split(",") if r]
    burst_rates = [int(r) for r in args.burst_rates.split(",") if r]

    load_before = os.getloadavg()[0]
    bench = Bench(others)
    key_rows, burst_rows, split_rows, drain_rows, calls, floors = [], [], [], [], None, {}
    names = [name for name, _ in others] + ["VelkanR", "reader"]
    keys = bursts = None
    try:
        if args.rounds:
            keys, bursts = interleaved(bench, names, args.rounds, args.round_rate,
                                       args.round_keys, args.round_burst)
        bench.use("VelkanR")
        for _ in range(args.repeat):
            for rate in key_rates if args.keys else []:
                key_rows.append((rate, bench.keys(rate, args.keys)))
            for rate in burst_rates:
                burst_rows.append((rate, bench.burst(rate)))
            for rate in key_rates if args.split else []:
                split_rows.append((rate,) + bench.split(rate, args.split))
            if args.drain:
                drain_rows.append(bench.drain(args.drain))
        if not args.no_floor:
            calls = bench.calls()
            floors = bench.probe_floor()
            for rate in key_rates:
                floors["native reader, %d/s" % rate] = bench.native_floor(rate, 2000)
    finally:
        bench.close()
    print_table((load_before, os.getloadavg()[0]), key_rows, burst_rows, split_rows, drain_rows,
                calls, floors)
    if keys:
        print_interleaved(names, args.round_rate, args.round_keys, args.round_burst, keys, bursts)
    return 0


if __name__ == "__main__":
    sys.exit(main())
