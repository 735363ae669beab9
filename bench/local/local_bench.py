#!/usr/bin/env python3
"""Velkan's benchmarks under Wine. Every time is CLOCK_MONOTONIC_RAW: a QPC reading
of a Wine program times 100 ns is that clock, and the native receivers stamp
with it, so the figures need no clock matching.

  chain     a key injected on Velkan's desktop (ui.exe, extra information 0) to
            the key a real VelkanR injects on its own desktop (probe.exe there,
            extra information 249); presses of F13 to F24 at 50 per second.
  split     where the chain's time goes: ui.exe -> Velkan's datagram on the wire
            (a native receiver in the remote PC's place stamps the kernel's
            arrival), ui.exe -> a low-level hook on Velkan's desktop (probe.exe),
            a datagram sent by a native peer -> the key VelkanR injects; then
            forward_split.exe, Velkan's path rebuilt with stamps: hook ->
            window procedure -> send -> wire, and two other ways of handing
            the event on; and what single calls cost under Wine.
  fanout    absolute mouse moves at 1000 per second for 10 s, each to a new
            pixel, to 1, 5 and 20 native remote PCs: from the injection to the
            record's arrival at the last of them, and the records lost; then
            the same at a rate slow enough that nothing waits (--calm-rate).
  gone      presses at 50 per second to the most remote PCs of --peers, all
            there and then with the first of them ended (its UDP port answers
            port-unreachable and every other send to it fails): ui.exe -> the
            record's arrival at the last of the others, which a failed send to
            the ended PC must not delay.
  variants  forward_split.exe in Velkan's place with 20 remote PCs at 1000
            moves per second: Velkan's way, moves merged while newer ones
            wait, the sends shared out among several threads.
  check     the availability check (tray command IDM_RECHECK) with 20 remote PCs
            that all answer, all refuse, all stay silent: from the post until
            the wait dialog has gone and until Velkan's window answers again.
  memory    Velkan.exe idle with 20 remote PCs registered, connected to 20, and
            after the 20-PC fan-out load: the Linux RSS of its Wine process and
            what GetProcessMemoryInfo answers inside Wine.
  toggle    the connection feature switched off and on --toggles times in a
            row (toggle_bench.py): working set, handles and threads before and after.
  settings  the settings dialog (settings_bench.py): the tray command until it
            is shown, OK until the settings file is written.

Velkan and VelkanR run on desktops of their own (Xvfb + Wine prefix each); the
remote PCs of the native stand-ins are 127.0.9.2 and up, on PortNo 47551 (plus
VELKAN_E2E_PORT_SHIFT when set).
Prints a compact table.

Usage: local_bench.py [--only chain,split,fanout,gone,variants,check,memory,toggle,settings]
                      [--presses N] [--split-presses N] [--peers 1,5,20]
                      [--seconds S] [--rate R] [--calm-rate R] [--repeat N]
                      [--variants velkan,merge,pool4,pool10] [--variant-seconds S]
                      [--toggles N] [--settings-runs N]
"""
import argparse
import gc
import os
import subprocess
import sys
import tempfile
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
import settings_bench  # noqa: E402
import toggle_bench  # noqa: E402

now_ns = harness.now_ns

# Shifted like the e2e ports, so that two checkouts can run benchmarks side by side.
PORT_NO = 47551 + int(os.environ.get("VELKAN_E2E_PORT_SHIFT", "0"))
PASSWORD = "bench"
RECEIVER = ROOT / "build" / "bench" / "bench" / "local" / "fanout_receiver"
REMOTE_MARK = 249
VK_F12, SCAN_F12 = 0x7B, 0x58
# F13 to F24 with their scan codes: keys that nothing on either desktop reads.
KEYS = [(0x7C, 0x64), (0x7D, 0x65), (0x7E, 0x66), (0x7F, 0x67), (0x80, 0x68), (0x81, 0x69),
        (0x82, 0x6A), (0x83, 0x6B), (0x84, 0x6C), (0x85, 0x6D), (0x86, 0x6E), (0x87, 0x76)]
KEYEVENTF_KEYUP = 0x2
WM_COMMAND, WM_NULL = 0x0111, 0x0000
IDM_RECHECK = 40014
WAIT_TITLE = "Velkan"
WAIT_TEXT_ID, WAIT_TEXT = 1096, "リモートＰＣ起動チェック中"
CONNECTED_TIP = "【接続中】"
# The moves of the fan-out: rows of 500 pixels two apart from (100, 100); 10 s at
# 1000 per second stay inside (100..1098, 100..138), away from every screen edge.
MOVE_ORIGIN, MOVE_COLUMNS, MOVE_STEP = (100, 100), 500, 2
# 50 presses per second: a key goes down every 20 ms and up 10 ms later.
PRESS_EVENT_INTERVAL_US = 10000


def peer_ip(n):
    """The n-th native remote PC (1 -> 127.0.9.2)."""
    return "127.0.9.%d" % (n + 1)


def wait_until(t_ns):
    figures.wait_until(t_ns, spin_ns=1_000_000)


def match_in_order(sent, seen):
    """The latencies (ns) and the number not seen."""
    latencies, lost, _ = figures.match_in_order(sent, seen, window=32)
    return latencies, lost


def press_specs():
    """keyseq's key list: each F key down, then up."""
    return ["%d:%d:%d" % (vk, scan, flags) for vk, scan in KEYS for flags in (0, KEYEVENTF_KEYUP)]


def press_keys(count):
    """The (vk, up) of the i-th event that keyseq injects with press_specs()."""
    return [(KEYS[i // 2 % len(KEYS)][0], i % 2 == 1) for i in range(count)]


def move_position(i):
    return (MOVE_ORIGIN[0] + MOVE_STEP * (i % MOVE_COLUMNS),
            MOVE_ORIGIN[1] + MOVE_STEP * (i // MOVE_COLUMNS))


def key_seq(desktop, count, interval_us, extra=0):
    """Paced keybd_event calls by ui.exe; the QPC before each, in ns."""
    answer = desktop.ui.cmd("keyseq", count, interval_us, extra, *press_specs(),
                            timeout=count * interval_us / 1e6 + 30)
    return [harness.qpc_to_ns(int(line)) for line in answer]


def move_seq(desktop, count, interval_us, extra=0):
    answer = desktop.ui.cmd("moveseq", count, interval_us, extra, MOVE_ORIGIN[0], MOVE_ORIGIN[1],
                            MOVE_COLUMNS, MOVE_STEP, timeout=count * interval_us / 1e6 + 30)
    return [harness.qpc_to_ns(int(line)) for line in answer]


def pacing(times, interval_us):
    """The achieved rate (events per second) and the worst gap (ms) between events."""
    gaps = [b - a for a, b in zip(times, times[1:])]
    span = times[-1] - times[0]
    return (len(times) - 1) * 1e9 / span if span else float("inf"), max(gaps) / 1e6 if gaps else 0.0


# ---------------------------------------------------------------- native receiver

class Receiver:
    """fanout_receiver on the UDP port of the native remote PCs."""

    def __init__(self, ips, port_no=PORT_NO):
        if not RECEIVER.is_file():
            raise harness.HarnessError("not built: %s (run bench/run_local.sh)" % RECEIVER)
        self.ips = list(ips)
        handle, self.path = tempfile.mkstemp(prefix="velkan-fanout-", suffix=".txt")
        os.close(handle)
        self.popen = subprocess.Popen([str(RECEIVER), str(port_no), self.path] + self.ips,
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.popen.stdout.readline().strip() != "READY":
            self.popen.kill()
            raise harness.HarnessError("fanout_receiver did not start")

    def count(self):
        """The datagrams received so far."""
        self.popen.stdin.write("count\n")
        self.popen.stdin.flush()
        line = self.popen.stdout.readline().split()
        return int(line[1]) if len(line) == 2 and line[0] == "COUNT" else -1

    def drain(self, expected, quiet=2.0, timeout=120):
        """Waits until `expected` datagrams are in, or none has come for `quiet` s."""
        deadline = time.monotonic() + timeout
        last, since = -1, time.monotonic()
        while time.monotonic() < deadline:
            got = self.count()
            if got >= expected:
                return
            if got != last:
                last, since = got, time.monotonic()
            elif time.monotonic() - since > quiet:
                return
            time.sleep(0.1)

    def stop(self):
        """Ends the receiver; returns [(address index, kernel ns, read ns, bytes)]."""
        try:
            self.popen.stdin.write("stop\n")
            self.popen.stdin.close()
        except OSError:
            pass
        self.popen.wait(30)
        arrivals = []
        self.offset_drift = 0
        with open(self.path) as f:
            for line in f:
                part = line.split()
                if part[0] == "OFFSET":
                    self.offset_drift = int(part[2]) - int(part[1])
                    continue
                arrivals.append((int(part[0]), int(part[1]), int(part[2]),
                                 bytes.fromhex(part[3]) if len(part) > 3 else b""))
        os.unlink(self.path)
        return arrivals


# ---------------------------------------------------------------- the desktops

class LocalSide:
    """Velkan's desktop: ui.exe, the tray stand-in, Velkan started anew per stage."""

    def __init__(self):
        self.desktop = harness.Desktop("vbench-local")
        self.tray = self.desktop.tray()
        programs.install_velkan(self.desktop)
        self.velkan = None

    def start(self, names, **values):
        settings = {"PortNo": PORT_NO, "PassWord": PASSWORD, "data0": SCAN_F12, "etc0": 0,
                    "Select": 0x0C, "LeftClickOnOff": 0, "StartReChk": 0, "MultiDisplay": 0}
        for i, name in enumerate(names, 1):
            settings["ip%d" % i] = name
        settings.update(values)
        self.desktop.write_ini("Velkan.ini", "config", settings)
        self.velkan = programs.start_velkan(self.desktop, self.tray)

    def stop(self):
        """Ends Velkan through its window's teardown (a kill would leave the hooks
        of other programs on the desktop without events under Wine)."""
        if self.velkan is None:
            return
        velkan, self.velkan = self.velkan, None
        self.desktop.end_program(velkan, "Velkan", "Velkan", timeout=20)

    def hotkey(self):
        self.desktop.keys((VK_F12, SCAN_F12), (VK_F12, SCAN_F12, True))

    def wait_connected(self, timeout=20):
        deadline = time.monotonic() + timeout
        while True:
            tip = self.tray.last_tip("Velkan") or ""
            if CONNECTED_TIP in tip:
                return
            if time.monotonic() > deadline:
                raise harness.HarnessError("Velkan did not connect (tip %r, boxes %s)"
                                           % (tip, self.desktop.boxes()))
            time.sleep(0.02)

    def connect_natives(self, count):
        """Velkan with `count` native remote PCs that accept; returns (peers, receiver)
        once every UDP link is open."""
        peers = [peer.RemotePeer(peer_ip(n), PORT_NO, reply=peer.accept(), udp=False)
                 for n in range(1, count + 1)]
        receiver = None
        try:
            receiver = Receiver([peer_ip(n) for n in range(1, count + 1)])
            self.start([peer_ip(n) for n in range(1, count + 1)])
            self.hotkey()
            for p in peers:
                p.wait_hello(timeout=20)
            self.wait_connected()
            time.sleep(1.0)  # the last acceptances are handled, every link is open
        except BaseException:
            if receiver is not None:
                receiver.stop()
            for p in peers:
                p.close()
            raise
        return peers, receiver

    def close(self):
        try:
            self.stop()
        finally:
            self.desktop.close()


class RemoteSide:
    """A real VelkanR on a desktop of its own with probe.exe, on 127.0.0.1."""

    def __init__(self):
        self.desktop = harness.Desktop("vbench-remote")
        programs.install_velkanr(self.desktop, PORT_NO, PASSWORD)
        self.program = programs.start_velkanr(self.desktop, PORT_NO)
        self.probe = self.desktop.probe()

    def injected_keys(self):
        return [(e.t_ns, (e.vk, e.up)) for e in self.probe.events()
                if e.kind == "K" and e.extra == REMOTE_MARK]

    def wait_keys(self, count, timeout):
        deadline = time.monotonic() + timeout
        while len(self.injected_keys()) < count and time.monotonic() < deadline:
            time.sleep(0.05)

    def settle(self, quiet=0.5, timeout=10):
        self.probe.settle(quiet, timeout)

    def close(self):
        self.desktop.close()


def split_presses(times, keys, seen):
    """Latencies of the key-downs and of the key-ups, and the number lost."""
    downs = [(t, k) for t, k in zip(times, keys) if not k[1]]
    ups = [(t, k) for t, k in zip(times, keys) if k[1]]
    seen_downs = [s for s in seen if not s[1][1]]
    seen_ups = [s for s in seen if s[1][1]]
    down_lat, down_lost = match_in_order(downs, seen_downs)
    up_lat, up_lost = match_in_order(ups, seen_ups)
    return down_lat, up_lat, down_lost + up_lost


# ---------------------------------------------------------------- stages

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
        times = key_seq(local.desktop, count, PRESS_EVENT_INTERVAL_US)
        remote.wait_keys(count, 10)
        rate, gap = pacing(times[::2], 2 * PRESS_EVENT_INTERVAL_US)
        downs, ups, lost = split_presses(times, press_keys(count), remote.injected_keys())
        rows["chain: press, local ui -> remote hook"] = dict(summary(downs), lost=lost, rate=rate, gap=gap)
        rows["chain: release, local ui -> remote hook"] = dict(summary(ups), lost=lost, rate=rate, gap=gap)
        local.hotkey()  # ends the connection
        remote.settle(0.5)
        remote.probe.clear()
    finally:
        local.stop()
    return rows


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


def arrivals_by_key(arrivals):
    """{(address index, vk, up): [kernel ns, ...]} of the KeyRecords received."""
    out = {}
    for index, kernel_ns, _, data in arrivals:
        if len(data) == 3 and not data[0] & 0x80 and data != b"\0\0\0":
            out.setdefault(index, []).append((kernel_ns, (data[1], bool(data[0] & 0x40))))
    return out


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
        if receiver is not None:
            receiver.stop()
        for p in peers:
            p.close()
        local.stop()
        if probe is not None:
            probe.stop()
    return rows


def move_of(data):
    """The pixel a mouse-move datagram carries: Velkan's MouseRecord (0x80, x, y)
    or forward_split's record ('V', 'M', x, y, ...); None for anything else."""
    if len(data) == 5 and data[0] == 0x80:
        return int.from_bytes(data[1:3], "little"), int.from_bytes(data[3:5], "little")
    if len(data) >= 32 and data[:2] == b"VM":
        return int.from_bytes(data[2:4], "little"), int.from_bytes(data[4:6], "little")
    return None


def fanout_rows(label, times, arrivals, count, interval_us, drift, merging=False):
    """The rows of one fan-out run: injection -> arrival at the last and the first
    of `count` remote PCs, the spread between them, and the records lost (with
    `merging`, a move that went to no PC was merged on purpose, not lost)."""
    moves = len(times)
    index_of = {move_position(i): i for i in range(moves)}
    first, last, got = [None] * moves, [None] * moves, [0] * moves
    strangers = 0
    for _, kernel_ns, _, data in arrivals:
        position = move_of(data)
        if position is None:
            continue
        i = index_of.get(position)
        if i is None:
            strangers += 1
            continue
        got[i] += 1
        first[i] = kernel_ns if first[i] is None else min(first[i], kernel_ns)
        last[i] = kernel_ns if last[i] is None else max(last[i], kernel_ns)
    complete = [i for i in range(moves) if got[i] == count]
    achieved, gap = pacing(times, interval_us)
    rows = {"%s: ui -> last PC" % label: dict(
        summary([last[i] - times[i] for i in complete]),
        lost=sum(max(0, count - g) for g in got if g or not merging),
        rate=achieved, gap=gap, strangers=strangers, drift_us=drift / 1e3,
        sent=sum(1 for g in got if g), moves=moves,
        last_everywhere=bool(moves) and got[moves - 1] == count)}
    if count > 1:
        rows["%s: ui -> first PC" % label] = dict(summary([first[i] - times[i] for i in complete]))
        rows["%s: first -> last PC" % label] = dict(summary([last[i] - first[i] for i in complete]))
    return rows


def bench_fanout(local, counts, seconds, rate, memory_rows, calm_rate=0, calm_seconds=3):
    """Velkan with 1, 5, 20 native remote PCs; moves at `rate` for `seconds`, and
    (calm_rate) at a rate slow enough that no backlog builds up."""
    rows = {}
    for count in counts:
        peers, receiver = local.connect_natives(count)
        try:
            runs = [(rate, seconds)] + ([(calm_rate, calm_seconds)] if calm_rate else [])
            for n, (run_rate, run_seconds) in enumerate(runs):
                if receiver is None:
                    receiver = Receiver([peer_ip(k) for k in range(1, count + 1)])
                if n == 0 and count == max(counts):
                    memory_rows["Velkan connected to %d" % count] = memory(local)
                interval_us = int(1e6 / run_rate)
                times = move_seq(local.desktop, int(run_seconds * run_rate), interval_us)
                receiver.drain(len(times) * count)
                arrivals = receiver.stop()
                drift = receiver.offset_drift
                receiver = None
                if n == 0 and count == max(counts):
                    memory_rows["Velkan after %g s of moves to %d" % (run_seconds, count)] = memory(local)
                label = "fanout %2d PCs %4d/s" % (count, run_rate)
                # Velkan skips a move that a newer one waits behind: a move that
                # reached no PC was merged, one that reached only some was lost.
                rows.update(fanout_rows(label, times, arrivals, count, interval_us, drift,
                                        merging=True))
        finally:
            if receiver is not None:
                receiver.stop()
            for p in peers:
                p.close()
            local.stop()
    return rows


def bench_gone(local, count, presses):
    """Keys at 50 presses per second to `count` native remote PCs, first with all
    of them there, then with the first one ended (its TCP link closed, its UDP
    port answering every datagram with port-unreachable, so that every other send
    on its link fails): ui -> the last of the others. The ended one comes first
    in the table, so whatever its failed sends cost, every other PC waits for."""
    rows = {}
    peers, receiver = local.connect_natives(count)
    try:
        events = 2 * presses
        keys = press_keys(events)
        for case in ("all there", "first one gone"):
            first = 1
            if case == "first one gone":
                peers[0].close()
                time.sleep(0.5)  # the TCP close handled; its UDP link stays
                first = 2
                receiver = Receiver([peer_ip(n) for n in range(first, count + 1)])
            listening = count - first + 1
            times = key_seq(local.desktop, events, PRESS_EVENT_INTERVAL_US)
            receiver.drain(events * listening)
            by_address = arrivals_by_key(receiver.stop())
            receiver = None
            last, lost = [None] * events, 0
            for index in range(listening):
                seen = sorted(by_address.get(index, []))
                if [k for _, k in seen] != keys:
                    lost += 1
                    continue
                for i, (kernel_ns, _) in enumerate(seen):
                    last[i] = kernel_ns if last[i] is None else max(last[i], kernel_ns)
            latencies = [t_last - t for t, t_last in zip(times, last) if t_last is not None]
            label = "keys to %d PCs, %s: ui -> last PC" % (count, case)
            rows[label] = dict(summary(latencies), lost="%d PCs" % lost if lost else 0)
    finally:
        if receiver is not None:
            receiver.stop()
        for p in peers:
            p.close()
        local.stop()
    return rows


# ---------------------------------------------------------------- forward_split

FORWARD_SPLIT = ROOT / "build" / "win" / "bench-bin" / "forward_split.exe"


def start_forward_split(local, count, mode):
    if not FORWARD_SPLIT.is_file():
        raise harness.HarnessError("not built: %s (run bench/run_local.sh)" % FORWARD_SPLIT)
    proc = local.desktop.start(str(FORWARD_SPLIT), peer_ip(1), count, PORT_NO, mode)
    deadline = time.monotonic() + 30
    while "READY" not in proc.log() and "CALL" not in proc.log():
        if not proc.alive() or time.monotonic() > deadline:
            raise harness.HarnessError("forward_split.exe %s did not start: %s" % (mode, proc.log()))
        time.sleep(0.05)
    return proc


def stop_forward_split(local, proc):
    local.desktop.post("ForwardSplit", 0x0010, 0, 0)  # WM_CLOSE
    if proc.wait(15) is None:
        proc.kill()


def stamps(data):
    """forward_split's record: (kind, a, b, address, hook ns, window procedure ns, send ns)."""
    kind = chr(data[1])
    a, b, address = (int.from_bytes(data[k:k + 2], "little") for k in (2, 4, 6))
    hook, proc, send = (harness.qpc_to_ns(int.from_bytes(data[k:k + 8], "little")) for k in (8, 16, 24))
    return kind, a, b, address, hook, proc, send


def bench_split_path(local, presses):
    """Velkan's path rebuilt with stamps (forward_split velkan), one remote PC,
    keys at 50/s: ui -> hook -> window procedure -> send -> on the wire; then
    the hook waking a sender thread of its own instead of posting (wake), and
    the send made in the hook itself (inhook: what the post and wake cost)."""
    rows = {}
    count = 2 * presses
    keys = press_keys(count)
    for mode in ("velkan", "wake", "inhook"):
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
        if mode == "velkan":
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


def bench_send_variants(local, count, seconds, rate, modes):
    """forward_split in Velkan's place with `count` remote PCs and moves at `rate`:
    Velkan's way (velkan) against merging the moves that wait (merge) and
    senders on K threads (poolK)."""
    rows = {}
    interval_us = int(1e6 / rate)
    for mode in modes:
        receiver = Receiver([peer_ip(k) for k in range(1, count + 1)])
        proc = start_forward_split(local, count, mode)
        try:
            times = move_seq(local.desktop, int(seconds * rate), interval_us)
            receiver.drain(len(times) * count)
        finally:
            stop_forward_split(local, proc)
            arrivals = receiver.stop()
        label = "%-6s %2d PCs %4d/s" % (mode, count, rate)
        rows.update(fanout_rows(label, times, arrivals, count, interval_us, receiver.offset_drift,
                                merging=mode == "merge"))
    return rows


def proc_rss(pid):
    """VmRSS and VmHWM (kB) of a Wine process, from /proc."""
    values = {}
    for line in Path("/proc/%d/status" % pid).read_text().splitlines():
        key, _, rest = line.partition(":")
        if key in ("Name", "VmRSS", "VmHWM"):
            values[key] = rest.strip()
    return values


def win_memory(desktop, window_class):
    """What GetProcessMemoryInfo answers for the process of that window (ui.exe memory)."""
    try:
        pid, working, peak, pagefile, private = desktop.ui.cmd("memory", window_class)[0].split()
    except harness.UiError as error:
        return str(error)
    return dict(pid=int(pid), working=int(working), peak=int(peak), pagefile=int(pagefile),
                private=int(private))


def memory(local):
    return {"rss": proc_rss(local.velkan.pid), "win": win_memory(local.desktop, "Velkan")}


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
    proc = start_forward_split(local, count, "velkan")
    try:
        time.sleep(1.0)
        memory_rows["(floor: forward_split.exe, %d links)" % count] = {
            "rss": proc_rss(proc.pid), "win": win_memory(local.desktop, "ForwardSplit")}
    finally:
        stop_forward_split(local, proc)
        receiver.stop()


def watch_check(local, timeout_ms=15000):
    """Posts IDM_RECHECK and watches the wait dialog; returns (post -> dialog
    visible, post -> dialog gone, post -> Velkan answers, look interval) in ms."""
    line = local.desktop.ui.cmd("postwatch", "Velkan", WM_COMMAND, IDM_RECHECK, 0, "#32770",
                                WAIT_TITLE, timeout_ms, timeout=timeout_ms / 1000 + 20)[0]
    posted, found, shown, gone, free, looks = (int(v) for v in line.split())
    ms = lambda qpc: (qpc - posted) / 1e4 if qpc else float("nan")
    return dict(found=ms(found), shown=ms(shown), gone=ms(gone), free=ms(free),
                resolution=(gone - posted) / 1e4 / looks if gone and looks else float("nan"))


def check_dialog_texts(local):
    """The wait dialog's texts, read while a check runs (a look of its own)."""
    d = local.desktop
    d.post("Velkan", WM_COMMAND, IDM_RECHECK, 0)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        for window in d.windows("#32770", WAIT_TITLE):
            texts = {c.id: c.text for c in d.children(window.hwnd)}
            return texts.get(WAIT_TEXT_ID) == WAIT_TEXT
        time.sleep(0.005)
    return False


def bench_check(local, count, repeat):
    rows = {}
    names = [peer_ip(n) for n in range(1, count + 1)]
    for case in ("answer", "refuse", "silent"):
        stand_ins = []
        try:
            if case == "answer":
                stand_ins = [peer.RemotePeer(ip, PORT_NO, reply=peer.accept(), udp=False) for ip in names]
            elif case == "silent":
                stand_ins = [peer.silent(ip, PORT_NO) for ip in names]
            local.start(names)
            if not check_dialog_texts(local):
                raise harness.HarnessError("the wait dialog with %r did not show" % WAIT_TEXT)
            local.desktop.wait_no_window("#32770", timeout=15)
            local.desktop.send("Velkan", WM_NULL, 0, 0)
            runs = [watch_check(local) for _ in range(repeat)]
            rows["check %d PCs %s" % (count, case)] = runs
        finally:
            local.stop()
            for s in stand_ins:
                s.close()
    return rows


# ---------------------------------------------------------------- printing

def print_latency(rows):
    print("%-48s %6s %8s %8s %8s %6s" % ("latency (ms)", "n", "median", "p99", "max", "lost"))
    for name, r in rows.items():
        extra = ""
        if "rate" in r:
            extra = "  at %.0f/s, widest gap %.1f ms" % (r["rate"], r["gap"])
        if r.get("strangers"):
            extra += ", %d unknown positions" % r["strangers"]
        if "sent" in r and r["sent"] < r["moves"]:
            extra += ", %d of %d moves went out" % (r["sent"], r["moves"])
        if "last_everywhere" in r and not r["last_everywhere"]:
            extra += ", THE LAST MOVE MISSED A PC"
        lost = r.get("lost")
        print("%-48s %6d %8.3f %8.3f %8.3f %6s%s" % (name, r["count"], r["median"], r["p99"], r["max"],
                                                    "" if lost is None else lost, extra))


def print_check(rows):
    print("%-30s %12s %12s %12s %10s" % ("availability check (ms)", "dialog shown", "dialog gone",
                                         "Velkan free", "look every"))
    for name, runs in rows.items():
        for r in runs:
            print("%-30s %12.1f %12.1f %12.1f %10.3f" % (name, r["shown"], r["gone"], r["free"],
                                                         r["resolution"]))


def print_memory(rows):
    print("%-38s %11s %11s   %s" % ("memory", "VmRSS", "VmHWM",
                                   "GetProcessMemoryInfo: WorkingSet / PeakWorkingSet / Pagefile / Private"))
    for name, r in rows.items():
        rss, win = r["rss"], r["win"]
        if isinstance(win, dict):
            win_text = "%.1f / %.1f / %.1f / %.1f MB" % tuple(
                win[k] / 2**20 for k in ("working", "peak", "pagefile", "private"))
        else:
            win_text = win
        print("%-38s %11s %11s   %s" % (name, rss.get("VmRSS", "?"), rss.get("VmHWM", "?"), win_text))


def print_calls(calls):
    print("one call under Wine (us): " + ", ".join("%s %.1f" % kv for kv in calls.items()))


STAGES = ("chain", "split", "fanout", "gone", "variants", "check", "memory", "toggle", "settings")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--only", default=",".join(STAGES))
    parser.add_argument("--presses", type=int, default=1000)
    parser.add_argument("--split-presses", type=int, default=500)
    parser.add_argument("--peers", default="1,5,20")
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--rate", type=int, default=1000)
    parser.add_argument("--calm-rate", type=int, default=100,
                        help="a second fan-out run at this rate (0: none)")
    parser.add_argument("--variants", default="velkan,merge,pool4,pool10")
    parser.add_argument("--variant-seconds", type=float, default=3)
    parser.add_argument("--repeat", type=int, default=3, help="checks per case")
    parser.add_argument("--toggles", type=int, default=200, help="off/on cycles of the feature")
    parser.add_argument("--settings-runs", type=int, default=20, help="openings of the settings dialog")
    args = parser.parse_args()
    stages = set(args.only.split(","))
    unknown = stages - set(STAGES)
    if unknown:
        parser.error("unknown stages: %s" % ", ".join(sorted(unknown)))
    counts = [int(v) for v in args.peers.split(",")]
    harness.ensure_packages()
    latency, checks, memory_rows, calls = {}, {}, {}, {}
    toggles = None
    settings = None
    local = remote = None
    try:
        local = LocalSide()
        if stages & {"chain", "split"}:
            remote = RemoteSide()
            if "split" in stages:
                latency.update(bench_remote_floor(remote, args.split_presses))
            if "chain" in stages:
                latency.update(bench_chain(local, remote, args.presses))
            remote.close()
            remote = None
        if "split" in stages:
            latency.update(bench_local_floor(local, args.split_presses))
            latency.update(bench_split_path(local, args.split_presses))
            calls = bench_calls(local)
        if "memory" in stages:
            bench_memory_idle(local, max(counts), memory_rows)
        if "fanout" in stages:
            latency.update(bench_fanout(local, counts, args.seconds, args.rate, memory_rows,
                                        args.calm_rate))
        elif "memory" in stages:
            bench_fanout(local, [max(counts)], 1, args.rate, memory_rows)
        if "gone" in stages:
            latency.update(bench_gone(local, max(counts), args.split_presses))
        if "variants" in stages:
            latency.update(bench_send_variants(local, max(counts), args.variant_seconds, args.rate,
                                               args.variants.split(",")))
        if "check" in stages:
            checks = bench_check(local, 20, args.repeat)
        if "toggle" in stages:
            toggles = toggle_bench.bench_toggle(local, args.toggles)
        if "settings" in stages:
            settings = settings_bench.bench_settings(local, args.settings_runs)
    finally:
        if remote is not None:
            remote.close()
        if local is not None:
            local.close()
    print()
    if latency:
        print_latency(latency)
        print()
    if calls:
        print_calls(calls)
        print()
    if checks:
        print_check(checks)
        print()
    if memory_rows:
        print_memory(memory_rows)
    if toggles:
        print()
        toggle_bench.print_toggle(*toggles)
    if settings:
        print()
        settings_bench.print_settings(settings)
    return 0


if __name__ == "__main__":
    sys.exit(main())
