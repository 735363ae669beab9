"""What VelkanR's benchmarks under Wine share: one Desktop in a network namespace
of its own (so its ports never meet those of other tests on this machine) with
the probe and VelkanR, the connection of a native stand-in for the local PC,
records sent on a schedule, and the bare reader (wake_split.exe) in VelkanR's
place. Every time is CLOCK_MONOTONIC_RAW: a datagram leaves the native sender
with now_ns() taken right before sendto, and a probe qpc times 100 ns is that
clock, so the figures need no clock matching. Importing this module puts the
e2e harness and bench/figures.py on the path.
"""
import gc
import os
import shutil
import socket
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


# ---------------------------------------------------------------- printing

SUMMARY_HEAD = "  %-30s %6s %9s %8s %8s" % ("", "count", "median ms", "p99 ms", "max ms")
SUMMARY_ROW = "  %-30s %6d %9.3f %8.3f %8.3f"


def print_summary(name, f):
    print(SUMMARY_ROW % (name, f["count"], f["median"], f["p99"], f["max"]))
