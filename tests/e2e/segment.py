"""A third PC on the network segment of a remote desktop: the segment becomes a
bridge in a namespace of its own, between the remote's link and a new link to
the local PC, and that namespace is the attacker's: it taps every frame that
passes between the two and sends datagrams of its own, with any source address.

Python standard library only (raw sockets; no capture package needed).
"""
import fcntl
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time
from pathlib import Path

import harness
from remote_fixture import in_netns

ETH_P_ALL, ETH_P_IP = 0x0003, 0x0800
IPPROTO_TCP, IPPROTO_UDP = 6, 17
ATTACKER_HOST = 3  # 10.201.N.3


class Packet:
    """One IPv4 packet seen on the segment, with its TCP or UDP payload."""

    __slots__ = ("t", "proto", "src", "sport", "dst", "dport", "payload")

    def __init__(self, t, proto, src, sport, dst, dport, payload):
        self.t, self.proto, self.src, self.sport = t, proto, src, sport
        self.dst, self.dport, self.payload = dst, dport, payload

    def __repr__(self):
        return "%s %s:%d->%s:%d %s" % ("TCP" if self.proto == IPPROTO_TCP else "UDP", self.src,
                                       self.sport, self.dst, self.dport, self.payload.hex())


def parse_frame(frame):
    """A Packet from an Ethernet frame carrying IPv4 TCP or UDP; else None."""
    if len(frame) < 14 + 20 or struct.unpack_from("!H", frame, 12)[0] != ETH_P_IP:
        return None
    ip = frame[14:]
    header = (ip[0] & 0x0F) * 4
    total = struct.unpack_from("!H", ip, 2)[0]
    proto = ip[9]
    if header < 20 or total > len(ip) or total < header + 8 or proto not in (IPPROTO_TCP, IPPROTO_UDP):
        return None
    src, dst = socket.inet_ntoa(ip[12:16]), socket.inet_ntoa(ip[16:20])
    body = ip[header:total]
    sport, dport = struct.unpack_from("!HH", body)
    if proto == IPPROTO_UDP:
        payload = body[8:]
    else:
        offset = (body[12] >> 4) * 4 if len(body) >= 20 else len(body)
        payload = body[offset:]
    return Packet(time.monotonic(), proto, src, sport, dst, dport, bytes(payload))


def _checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def udp_packet(src, sport, dst, dport, payload):
    """An IPv4 header and a UDP datagram with their checksums."""
    length = 8 + len(payload)
    pseudo = socket.inet_aton(src) + socket.inet_aton(dst) + struct.pack("!BBH", 0, IPPROTO_UDP, length)
    udp = struct.pack("!HHHH", sport, dport, length, 0) + payload
    udp = udp[:6] + struct.pack("!H", _checksum(pseudo + udp) or 0xFFFF) + udp[8:]
    header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + length, 0, 0x4000, 64, IPPROTO_UDP, 0,
                         socket.inet_aton(src), socket.inet_aton(dst))
    header = header[:10] + struct.pack("!H", _checksum(header)) + header[12:]
    return header + udp


class Segment:
    """Puts `desktop` (a harness.Desktop in a namespace of its own) and the
    local PC on a bridge in the attacker's namespace. The local PC keeps its
    address desktop.host_ip (now on a link of the local PC's own); the
    attacker has 10.201.N.3. close() hands the remote's link back, unplugged,
    for the desktop to delete with its namespace."""

    def __init__(self, desktop):
        self.desktop = desktop
        number = desktop.host_ip.split(".")[2]
        self.local_ip = desktop.host_ip
        self.remote_ip = desktop.ip
        self.ip = "10.201.%s.%d" % (number, ATTACKER_HOST)
        self.netns = "velkan-attacker-%d-%s" % (os.getpid(), number)
        self.mac = "02:00:0a:c9:%02x:%02x" % (int(number), ATTACKER_HOST)
        self.local_link = "vkl%s" % number
        self.remote_link = "vkh%s" % number
        # What a killed run leaves is removed by the harness's sweep of stale desktops.
        self._folder = Path(tempfile.mkdtemp(prefix="velkan-e2e-attacker-"))
        (self._folder / "owner").write_text("%d\n" % os.getpid())
        (self._folder / "netns").write_text("%s %s\n" % (self.netns, self.local_link))
        self._taps = []
        try:
            # Between the links' moves the subnet must not look free to another run.
            with open(harness._NETNS_LOCK, "w") as lock:
                fcntl.flock(lock, fcntl.LOCK_EX)
                self._build(number)
        except Exception:
            self.close()
            raise

    def _run(self, *argv, inside=True):
        command = (["ip", "netns", "exec", self.netns] if inside else []) + list(argv)
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode != 0:
            raise harness.HarnessError("%s: %s" % (" ".join(command), result.stderr.strip()))

    def _build(self, number):
        port = "vkp%s" % number
        self._run("ip", "netns", "add", self.netns, inside=False)
        self._run("ip", "addr", "flush", "dev", self.remote_link, inside=False)
        self._run("ip", "link", "set", self.remote_link, "netns", self.netns, inside=False)
        self._run("ip", "link", "add", self.local_link, "type", "veth", "peer", "name", port,
                  inside=False)
        self._run("ip", "link", "set", port, "netns", self.netns, inside=False)
        self._run("ip", "addr", "add", self.local_ip + "/24", "dev", self.local_link, inside=False)
        self._run("ip", "link", "set", self.local_link, "up", inside=False)
        self._run("ip", "link", "add", "seg", "address", self.mac, "type", "bridge")
        for link in (self.remote_link, port):
            self._run("ip", "link", "set", link, "master", "seg")
            self._run("ip", "link", "set", link, "up")
        self._run("ip", "addr", "add", self.ip + "/24", "dev", "seg")
        self._run("ip", "link", "set", "seg", "up")
        self._run("ip", "link", "set", "lo", "up")

    def close(self):
        for tap in self._taps:
            tap.close()
        with open(harness._NETNS_LOCK, "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            # The remote's link goes back out first: until the desktop deletes
            # it, its name keeps the subnet from looking free to another run.
            subprocess.run(["ip", "netns", "exec", self.netns, "ip", "link", "set", self.remote_link,
                            "netns", str(os.getpid())], capture_output=True)
            subprocess.run(["ip", "link", "del", self.local_link], capture_output=True)
            subprocess.run(["ip", "netns", "del", self.netns], capture_output=True)
        shutil.rmtree(self._folder, ignore_errors=True)

    # -- what the attacker does

    def tap(self):
        """Starts recording every TCP and UDP packet between the local PC and the
        remote desktop, both ways (the remote's port of the bridge), but those the
        attacker sent (told by the source address of their frames)."""
        tap = Tap(self)
        self._taps.append(tap)
        return tap

    def attacker_socket(self, family, kind, proto=0):
        """A socket made in the attacker's namespace."""
        return in_netns(self.netns, lambda: socket.socket(family, kind, proto))

    def send_udp(self, payload, dport, src=None, sport=40000):
        """One datagram to the remote desktop from `src` (the attacker's own
        address unless told; any other is spoofed) and `sport`."""
        raw = self.attacker_socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW)
        try:
            raw.sendto(udp_packet(src or self.ip, sport, self.remote_ip, dport, payload),
                       (self.remote_ip, 0))
        finally:
            raw.close()


class Tap:
    """The frames of one link in the attacker's namespace, read on a thread."""

    def __init__(self, segment):
        self._segment = segment
        self._own = bytes.fromhex(segment.mac.replace(":", ""))
        self.packets = []
        self._stop = threading.Event()

        def make():
            # A bridge port hands its frames to the bridge before any tap of one
            # protocol sees them; a tap of every protocol sees them first.
            sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
            sock.bind((segment.remote_link, 0))
            return sock
        self._sock = in_netns(segment.netns, make)
        self._sock.settimeout(0.05)
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        ends = {self._segment.local_ip, self._segment.remote_ip}
        while not self._stop.is_set():
            try:
                frame = self._sock.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            if frame[6:12] == self._own:
                continue  # what the attacker sent itself
            packet = parse_frame(frame)
            if packet is not None and {packet.src, packet.dst} == ends:
                self.packets.append(packet)

    def mark(self):
        return len(self.packets)

    def seen(self, since=0, proto=None, src=None):
        """The packets from number `since` on with a payload, of that protocol
        and from that address when told."""
        return [p for p in self.packets[since:] if p.payload
                and (proto is None or p.proto == proto) and (src is None or p.src == src)]

    def close(self):
        self._stop.set()
        self._thread.join(2)
        self._sock.close()
