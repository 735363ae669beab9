"""What the Velkan end-to-end tests share: a test case base class that keeps one
Desktop for a whole class and (re)starts Velkan on it for each test, the settings
file it writes, the hotkey and the observations of the tray, the boxes and the
probe on Velkan's own desktop, and desktops of their own for real VelkanR programs.

Velkan reaches its remote PCs by name; the native stand-ins of peer.py listen
on 127.0.0.N. Every module takes its own PortNo (PORT_NOS), because the modules
run side by side and their peers (and a real VelkanR on 127.0.0.1) would
otherwise take each other's ports.
"""
import os
import socket
import struct
import time

import harness
import peer
import programs
from desktop_case import DesktopCase

PORT_NOS = {
    "test_local_start": 46210,
    "test_local_connect": 46230,
    "test_local_many": 46250,
    "test_local_forward": 46270,
    "test_local_check": 46290,
    "test_local_tray": 46310,
    "test_local_settings": 46330,
    "test_local_faults": 46410,
    "test_local_silent": 46430,
    "test_link_protected": 46650,
}
# Two runs on one machine (two checkouts) keep apart by shifting every PortNo.
_PORT_SHIFT = int(os.environ.get("VELKAN_E2E_PORT_SHIFT", "0"))
PORT_NOS = {module: port + _PORT_SHIFT for module, port in PORT_NOS.items()}

# Window messages and commands of Velkan's hidden window.
WM_NULL, WM_DESTROY, WM_QUERYENDSESSION = programs.WM_NULL, 0x0002, 0x0011
WM_COMMAND = 0x0111
MSG_SWITCH = 1174
SWITCH_END, SWITCH_START = 9990, 9991
IDM_STATUS = 147
STATUS_CAPTION = "リモートＰＣ起動状況"
STATUS_LIST = 1012
WAIT_TEXTS = {1096: "リモートＰＣ起動チェック中", 1095: "しばらくお待ちください"}

VK_F12, SCAN_F12 = 0x7B, 0x58
VK_LCONTROL, SCAN_CONTROL = 0xA2, 0x1D

READY_TIP, CONNECTED_TIP, OFF_TIP = programs.READY_TIP, programs.CONNECTED_TIP, programs.OFF_TIP

# What ReleaseAllLocal injects on Velkan's desktop: key-ups with scan code 0.
RELEASED_KEYS = [0x11, 0x10, 0x12, 0x2E, 0x2D, 0xA2, 0xA0, 0xA4, 0xA3, 0xA1, 0xA5]
WM_LBUTTONUP = 0x0202

BYE = b"\0\0\0"
# Velkan with a password and Protect not 0 opens each connection with the
# OfferRecord ('O', version 1, flags: bit 0 = it requires protection, 0, a
# nonce of 16), which an older VelkanR (and a RemotePeer) drops; after
# OFFER_WAIT_S without a challenge it sends the HelloRecord with HELLO_FALLBACK
# in byte 0, and the same once more RESEND_WAIT_S later if no reply came.
OFFER_LEN = 20
HELLO_FALLBACK = 0x20
OFFER_WAIT_S, RESEND_WAIT_S = 0.5, 1.0
LOCAL_NAME = socket.gethostname()


def peer_ip(n):
    """The address of the n-th native remote PC (1 -> 127.0.0.2)."""
    return "127.0.0.%d" % (n + 1)


def ini_values(port_no, names=(), **values):
    """A settings file: PortNo, ip1.. for the names, then the other keys."""
    out = {"PortNo": port_no}
    for i, name in enumerate(names, 1):
        out["ip%d" % i] = name
    out.update(values)
    return out


def is_release_key(event):
    return event.kind == "K" and event.up and event.scan == 0 and event.extra == 0 \
        and event.vk in RELEASED_KEYS


def release_sequences(events):
    """How many times the whole release of ReleaseAllLocal appears in `events`,
    each as the eleven key-ups in their order followed by a left-button up."""
    count = 0
    keys = []
    for event in events:
        if is_release_key(event):
            keys.append(event.vk)
        elif event.kind == "M" and event.msg == WM_LBUTTONUP and event.extra == 0:
            if keys[-len(RELEASED_KEYS):] == RELEASED_KEYS:
                count += 1
            keys = []
    return count


def key_datagrams(remote):
    """The KeyRecords a RemotePeer received (bit 7 of byte 0 clear, not a bye)."""
    return [d for _, d in remote.datagrams if len(d) == 3 and not d[0] & 0x80 and d != BYE]


def data_events(remote, conn=None):
    return [e for e in remote.tcp_events if e.kind == "data" and (conn is None or e.conn == conn)]


def offer_header(requires=False):
    """The first four bytes of Velkan's OfferRecord."""
    return bytes([ord("O"), 0x01, 0x01 if requires else 0x00, 0x00])


class UdpTap:
    """One datagram socket on every address of PortNo: the datagrams sent to all
    the native remote PCs land in one queue, in the order they were sent, each
    with the address it was sent to (the stand-ins then take TCP only)."""

    IP_PKTINFO = 8

    def __init__(self, port_no):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.IPPROTO_IP, self.IP_PKTINFO, 1)
        self.sock.bind(("0.0.0.0", port_no))
        self.sock.settimeout(0.05)
        self.received = []  # (destination ip, bytes)

    def drain(self, settle=0.5):
        """Reads until nothing more has come for `settle` seconds."""
        quiet_since = time.monotonic()
        while time.monotonic() - quiet_since < settle:
            try:
                data, ancillary, _, _ = self.sock.recvmsg(64, socket.CMSG_SPACE(12))
            except socket.timeout:
                continue
            destination = None
            for level, kind, value in ancillary:
                if level == socket.IPPROTO_IP and kind == self.IP_PKTINFO:
                    # struct in_pktinfo: ifindex, local address, header destination
                    destination = socket.inet_ntoa(value[8:12])
            self.received.append((destination, data))
            quiet_since = time.monotonic()
        return self.received

    def close(self):
        self.sock.close()


class VelkanCase(DesktopCase):
    """One Desktop per class with the tray stand-in and a probe; Velkan.exe and
    QX.WAV in its folder, Velkan.dll unless a test takes it away. Each test
    starts Velkan itself (start_velkan) and the tear-down ends it."""

    caption = "Velkan"
    hosts = None  # {computer name: ip} resolved on this class's desktop only
    lang = "ja_JP.UTF-8"  # the Linux locale of the desktop's programs
    desktop_options = {}  # further options of the class's harness.Desktop
    port_offset = 0  # added to the module's PortNo, for a class that needs its own

    @classmethod
    def set_up_class(cls):
        super().set_up_class()
        harness.ensure_built(*programs.VELKAN_FILES)
        cls.port_no = PORT_NOS[cls.__module__] + cls.port_offset
        cls.desktop = cls.new_desktop("vk" + cls.__name__[:10], hosts=cls.hosts, lang=cls.lang,
                                      **cls.desktop_options)
        cls.tray = cls.desktop.tray()
        # Started before Velkan, so Velkan's hooks are asked first.
        cls.probe = cls.desktop.probe()

    @classmethod
    def remote_pc(cls, name, password="", probe=True, **options):
        """A desktop of its own for a real VelkanR on this class's PortNo, closed
        with the class: VelkanR's files and settings in its folder, its tray
        stand-in in remote_tray and (with probe) its probe in remote_probe."""
        desktop = cls.new_desktop(name, **options)
        desktop.remote_tray = desktop.tray()
        if probe:
            desktop.remote_probe = desktop.probe()
        programs.install_velkanr(desktop, cls.port_no, password)
        return desktop

    def setUp(self):
        super().setUp()
        self.velkan = None
        self.hwnd = None
        self.tray_mark = 0
        programs.install_velkan(self.desktop)
        (self.desktop.workdir / "Velkan.ini").unlink(missing_ok=True)

    def tearDown(self):
        self.stop_velkan()
        super().tearDown()

    # -- remote PCs

    def remote(self, n, reply=peer.accept(), udp=True):
        """A stand-in VelkanR at peer_ip(n) on this module's PortNo."""
        remote = peer.RemotePeer(peer_ip(n), self.port_no, reply=reply, udp=udp)
        self.closers.append(remote.close)
        return remote

    def silent(self, n):
        pc = peer.silent(peer_ip(n), self.port_no)
        self.closers.append(pc.close)
        return pc

    # -- Velkan

    def start_velkan(self, values=None, wait_ready=True, program="Velkan.exe"):
        """Writes Velkan.ini (unless values is None), starts Velkan and, with
        wait_ready, waits until it is ready (programs.start_velkan)."""
        if values is not None:
            self.desktop.write_ini("Velkan.ini", "config", values)
        self.probe.clear()
        self.tray_mark = self.tray.mark()  # the tray calls of this Velkan come from here on
        self.velkan = programs.start_velkan(self.desktop, self.tray, program, ready=wait_ready)
        if wait_ready:
            self.hwnd = self.velkan.hwnd
        return self.velkan

    def stop_velkan(self):
        """Ends Velkan through its teardown. Under Wine a program killed while its
        low-level hooks are in leaves the hooks installed before it (the probe's)
        without events, so a kill is the last resort and brings a new probe."""
        if self.velkan is None:
            return
        velkan, self.velkan = self.velkan, None
        if not self.desktop.end_program(velkan, "Velkan", "Velkan"):
            self.probe.stop()
            type(self).probe = self.desktop.probe()

    def tip_record(self):
        """The running Velkan's tray icon (None when it has none)."""
        return self.tray.icons().get((self.hwnd, 1))

    def assert_opening(self, remote, hello, offered, requires=False):
        """The reads of the connection that carried `hello`, as an older VelkanR
        gets them: with `offered`, the OfferRecord alone first, then the
        HelloRecord; else the HelloRecord first. Returns (the connect, the
        offer's read or None, the HelloRecord's read)."""
        connect = next(e for e in remote.tcp_events if e.kind == "connect" and e.conn == hello.conn)
        reads = data_events(remote, hello.conn)
        offer = None
        if offered:
            offer = reads.pop(0)
            self.assertEqual(len(offer.data), OFFER_LEN, offer)
            self.assertEqual(offer.data[:4], offer_header(requires), offer)
        self.assertTrue(reads, "no HelloRecord after the connect")
        self.assertEqual(reads[0].data, hello.raw, "the first record on the connection")
        return connect, offer, reads[0]

    def icon_deleted(self):
        return any(r.op == harness.NIM_DELETE and r.owner == self.hwnd
                   for r in self.tray.records(since=self.tray_mark))

    # -- input on Velkan's desktop

    def press(self, vk, scan, ext=False):
        self.desktop.keys((vk, scan, False, ext), (vk, scan, True, ext))

    def hotkey(self):
        self.press(VK_F12, SCAN_F12)

    def connect(self, *remotes, tip=CONNECTED_TIP, press=None, since=None):
        """The hotkey (or `press`), then waits until every remote has its hello and
        Velkan shows the connection. With `since` (a peer.now_ns() taken before
        what must start nothing), each remote's first connect since then must come
        after this press: a start that was only late fails here, not just one that
        came within a test's wait."""
        count = [len(r.hellos) for r in remotes]
        pressed = peer.now_ns()
        (press or self.hotkey)()
        for remote, before in zip(remotes, count):
            remote.wait_hello(before + 1, timeout=15)
        if since is not None:
            for remote in remotes:
                first = next(e for e in remote.tcp_events if e.kind == "connect" and e.t_ns >= since)
                self.assertGreater(first.t_ns, pressed, "%s: a connect came before the press that starts one"
                                   % remote.ip)
        if tip:
            self.wait_tip(tip)

    # -- the status dialog

    def open_status(self):
        """Posts IDM_STATUS; returns (the wait dialog or None, the status dialog,
        seconds from the post until the status dialog showed). The wait dialog
        must show its texts before it ends."""
        d = self.desktop
        begun = time.monotonic()
        d.post("Velkan", WM_COMMAND, IDM_STATUS, 0)
        wait, texts = None, None
        deadline = begun + 15
        while True:
            for window in d.windows("#32770"):
                if window.visible and window.title == "Velkan" and wait is None:
                    wait = window.hwnd
                if window.visible and window.title == STATUS_CAPTION:
                    if wait is not None:
                        self.assertEqual(texts, WAIT_TEXTS, "the please-wait dialog's texts")
                    return wait, window.hwnd, time.monotonic() - begun
            # On a loaded machine a dialog may be visible before its texts read back.
            if wait is not None and texts != WAIT_TEXTS:
                try:
                    texts = {c.id: c.text for c in d.children(wait) if c.id in WAIT_TEXTS}
                except harness.UiError:
                    pass  # it has ended
            if time.monotonic() > deadline:
                self.fail("no status dialog within 15 s; windows %s; the wait dialog's texts %s"
                          % (d.windows("#32770"), texts))
            time.sleep(0.02)

    def status_lines(self, dialog):
        lists = [c for c in self.desktop.children(dialog) if c.id == STATUS_LIST]
        self.assertEqual(len(lists), 1)
        return self.desktop.listbox(lists[0].hwnd)

    def close_status(self, dialog):
        self.desktop.close_box(dialog, 1)


def hello_bytes(flags, password, name=LOCAL_NAME, width=1280, height=1024):
    return bytes([flags, 0]) + struct.pack("<hh", width, height) + name.encode("cp932") \
        + b"\t" + password.encode("cp932") + b"\x03"
