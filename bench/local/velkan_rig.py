"""What Velkan's benchmarks under Wine share. Every time is CLOCK_MONOTONIC_RAW:
a QPC reading of a Wine program times 100 ns is that clock, and the native
receivers stamp with it, so the figures need no clock matching.

Velkan and a real VelkanR run on desktops of their own (Xvfb + Wine prefix
each); the remote PCs of the native stand-ins are 127.0.9.2 and up, on PortNo
47551 (plus VELKAN_E2E_PORT_SHIFT when set), received by fanout_receiver
(build/bench, bench/run_local.sh builds it). Importing this module puts the
e2e harness and bench/figures.py on the path.

VELKAN_BENCH_LINK picks the link: "protected" (Protect=1 on both sides, the
native remote PCs served by fanout_receiver --serve offer, which opens the
sealed datagrams) or "plain" (Protect=0 on both sides, fanout_receiver --serve
off); unset, the settings leave Protect out and the native remote PCs are the
e2e stand-ins of older VelkanRs (Velkan offers, then falls back).
"""
import os
import socket
import subprocess
import sys
import tempfile
import threading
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

# Shifted like the e2e ports, so that two checkouts can run benchmarks side by side.
PORT_NO = 47551 + int(os.environ.get("VELKAN_E2E_PORT_SHIFT", "0"))
PASSWORD = "bench"
LINKS = {"plain": 0, "protected": 1}
LINK = None


def set_link(link=None):
    """The link of this run: `link` (a script's --link), else VELKAN_BENCH_LINK's."""
    global LINK
    LINK = link or os.environ.get("VELKAN_BENCH_LINK") or None
    if LINK is not None and LINK not in LINKS:
        raise SystemExit("VELKAN_BENCH_LINK=%s: not one of %s" % (LINK, ", ".join(LINKS)))


set_link()
RECEIVER = ROOT / "build" / "bench" / "bench" / "local" / "fanout_receiver"
REMOTE_MARK = 249
VK_F12, SCAN_F12 = 0x7B, 0x58
# F13 to F24 with their scan codes: keys that nothing on either desktop reads.
KEYS = [(0x7C, 0x64), (0x7D, 0x65), (0x7E, 0x66), (0x7F, 0x67), (0x80, 0x68), (0x81, 0x69),
        (0x82, 0x6A), (0x83, 0x6B), (0x84, 0x6C), (0x85, 0x6D), (0x86, 0x6E), (0x87, 0x76)]
KEYEVENTF_KEYUP = 0x2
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
    """fanout_receiver on the UDP port of the native remote PCs; with `serve`
    ("off", "offer", "require") on their TCP port too, as VelkanR's side of the
    link answers it."""

    def __init__(self, ips, port_no=PORT_NO, serve=None, password=PASSWORD):
        if not RECEIVER.is_file():
            raise harness.HarnessError("not built: %s (run bench/run_local.sh)" % RECEIVER)
        self.ips = list(ips)
        handle, self.path = tempfile.mkstemp(prefix="velkan-fanout-", suffix=".txt")
        os.close(handle)
        serving = ["--serve", serve, password] if serve else []
        self.popen = subprocess.Popen([str(RECEIVER)] + serving + [str(port_no), self.path] + self.ips,
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.popen.stdout.readline().strip() != "READY":
            self.popen.kill()
            raise harness.HarnessError("fanout_receiver did not start")
        self.offset_drift = 0
        self.accepts = []  # [(address index, ns, protected)] of the last collect or stop
        self.tcp = []      # [(address index, "in" or "out", length, ns)]

    def _ask(self, command, answer):
        self.popen.stdin.write(command + "\n")
        self.popen.stdin.flush()
        line = self.popen.stdout.readline().split()
        return int(line[1]) if len(line) == 2 and line[0] == answer else -1

    def count(self):
        """The datagrams received so far."""
        return self._ask("count", "COUNT")

    def accepted(self):
        """The connections accepted now (with `serve`)."""
        return self._ask("accepted", "ACCEPTED")

    def wait_accepted(self, count, timeout=30):
        harness.until(lambda: self.accepted() >= count,
                      "fanout_receiver: not %d connections accepted" % count, timeout=timeout)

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

    def collect(self):
        """What came since the last collect, the receiver going on: as stop()."""
        self.popen.stdin.write("dump\n")
        self.popen.stdin.flush()
        if self.popen.stdout.readline().strip() != "DUMPED":
            raise harness.HarnessError("fanout_receiver did not dump")
        return self._read()

    def stop(self):
        """Ends the receiver; returns [(address index, kernel ns, read ns, record
        bytes)] of what came since the last collect (`wired` holds the wire length
        and how each was taken: "plain", "opened", "dropped")."""
        try:
            self.popen.stdin.write("stop\n")
            self.popen.stdin.close()
        except OSError:
            pass
        self.popen.wait(30)
        arrivals = self._read()
        os.unlink(self.path)
        return arrivals

    def _read(self):
        arrivals, self.wired, self.accepts, self.tcp = [], [], [], []
        with open(self.path) as f:
            for line in f:
                part = line.split()
                if part[0] == "OFFSET":
                    self.offset_drift = int(part[2]) - int(part[1])
                elif part[0] == "ACCEPT":
                    self.accepts.append((int(part[1]), int(part[2]), part[3] == "1"))
                elif part[0] == "TCP":
                    self.tcp.append((int(part[1]), part[2], int(part[3]), int(part[4])))
                else:
                    record = b"" if part[3] == "-" else bytes.fromhex(part[3])
                    arrivals.append((int(part[0]), int(part[1]), int(part[2]), record))
                    self.wired.append((int(part[4]), part[5]))
        return arrivals


class WireTap:
    """The UDP datagrams to PortNo (any address) as the loopback interface
    carries them, captured on a packet socket (root): [(IP packet length, UDP
    payload length)] in the order they went, from start() until stop()."""
    ETH_P_IP = 0x0800
    PACKET_OUTGOING = 4

    def __init__(self, port_no=PORT_NO):
        self.port_no = port_no
        self.packets = []
        self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_DGRAM, socket.htons(self.ETH_P_IP))
        self.sock.bind(("lo", 0))
        self.sock.settimeout(0.1)
        self.running = True
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while self.running:
            try:
                data, address = self.sock.recvfrom(65535)
            except socket.timeout:
                continue
            except OSError:
                return
            # Loopback shows each packet twice: going out and coming in.
            if address[2] == self.PACKET_OUTGOING or len(data) < 28 or data[9] != 17:
                continue
            header = (data[0] & 0x0F) * 4
            port = int.from_bytes(data[header + 2:header + 4], "big")
            if port == self.port_no:
                total = int.from_bytes(data[2:4], "big")
                self.packets.append((total, int.from_bytes(data[header + 4:header + 6], "big") - 8))

    def stop(self):
        self.running = False
        self.thread.join(5)
        self.sock.close()
        return self.packets


# ---------------------------------------------------------------- the desktops

class LocalSide:
    """Velkan's desktop: ui.exe, the tray stand-in, Velkan started anew per stage."""

    def __init__(self):
        self.desktop = harness.Desktop("vbench-local")
        self.tray = self.desktop.tray()
        # VELKAN_BENCH_DIST: another build's programs in place of dist/ (interleave_bench.py).
        programs.install_velkan(self.desktop, os.environ.get("VELKAN_BENCH_DIST"))
        self.velkan = None

    def start(self, names, **values):
        settings = {"PortNo": PORT_NO, "PassWord": PASSWORD, "data0": SCAN_F12, "etc0": 0,
                    "Select": 0x0C, "LeftClickOnOff": 0, "StartReChk": 0, "MultiDisplay": 0}
        for i, name in enumerate(names, 1):
            settings["ip%d" % i] = name
        if LINK is not None:
            settings["Protect"] = LINKS[LINK]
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
        """Presses the hotkey; the ns before its key went down."""
        return harness.qpc_to_ns(int(self.desktop.keys((VK_F12, SCAN_F12), (VK_F12, SCAN_F12, True))[0]))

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
        once every UDP link is open. With VELKAN_BENCH_LINK the receiver serves
        their TCP side too, and there are no peers."""
        if LINK is not None:
            return [], self._connect_served(count)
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

    def _connect_served(self, count):
        receiver = Receiver([peer_ip(n) for n in range(1, count + 1)],
                            serve="offer" if LINK == "protected" else "off")
        try:
            self.start([peer_ip(n) for n in range(1, count + 1)])
            self.hotkey()
            receiver.wait_accepted(count)
            self.wait_connected()
            time.sleep(1.0)  # the last acceptances are handled, every link is open
            receiver.collect()  # the handshakes' records are not the benchmark's
        except BaseException:
            receiver.stop()
            raise
        if any(protected != (LINK == "protected") for _, _, protected in receiver.accepts):
            receiver.stop()
            raise harness.HarnessError("not every PC is %s: %s" % (LINK, receiver.accepts))
        return receiver

    def end_natives(self, peers, receiver):
        """Ends what connect_natives began, then Velkan: the receiver (None when
        the caller has stopped it already) and the stand-ins."""
        if receiver is not None:
            receiver.stop()
        for p in peers:
            p.close()
        self.stop()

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
        if LINK is not None:
            self.desktop.write_ini("VelkanR.ini", "config",
                                   {"PortNo": PORT_NO, "PassWord": PASSWORD, "Protect": LINKS[LINK]})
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


def arrivals_by_key(arrivals):
    """{(address index, vk, up): [kernel ns, ...]} of the KeyRecords received."""
    out = {}
    for index, kernel_ns, _, data in arrivals:
        if len(data) == 3 and not data[0] & 0x80 and data != b"\0\0\0":
            out.setdefault(index, []).append((kernel_ns, (data[1], bool(data[0] & 0x40))))
    return out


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


# ---------------------------------------------------------------- memory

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


def held(desktop, window_class):
    """What the process of that window holds inside Wine (ui.exe process): its
    working set, handles and threads; None when it cannot be read."""
    try:
        _, working, handles, threads = desktop.ui.cmd("process", window_class)[0].split()
    except harness.UiError:
        return None
    return dict(working=int(working), handles=int(handles), threads=int(threads))


def memory(local):
    return {"rss": proc_rss(local.velkan.pid), "win": win_memory(local.desktop, "Velkan"),
            "held": held(local.desktop, "Velkan")}


# ---------------------------------------------------------------- running and printing

def on_local_side(bench):
    """Runs bench(local) on a LocalSide of its own; returns what it returns."""
    harness.ensure_packages()
    local = LocalSide()
    try:
        return bench(local)
    finally:
        local.close()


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


def print_memory(rows):
    print("%-38s %11s %11s %8s %8s   %s" % ("memory", "VmRSS", "VmHWM", "handles", "threads",
                                            "GetProcessMemoryInfo: WorkingSet / PeakWorkingSet / Pagefile / Private"))
    for name, r in rows.items():
        rss, win = r["rss"], r["win"]
        if isinstance(win, dict):
            win_text = "%.1f / %.1f / %.1f / %.1f MB" % tuple(
                win[k] / 2**20 for k in ("working", "peak", "pagefile", "private"))
        else:
            win_text = win
        counts = r.get("held") or {}
        handles, threads = counts.get("handles", "?"), counts.get("threads", "?")
        print("%-38s %11s %11s %8s %8s   %s" % (name, rss.get("VmRSS", "?"), rss.get("VmHWM", "?"),
                                              handles, threads, win_text))
