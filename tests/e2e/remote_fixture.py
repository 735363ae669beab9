"""What the VelkanR end-to-end tests share: the expected replies and tray texts,
small helpers around peer.LocalPeer (the stand-in for the local program), and a
test case base class that keeps one Desktop (in a network namespace of its own,
so the real ports are free) for a whole class and restarts VelkanR on it as needed.
"""
import ctypes
import socket
import struct
import subprocess
import sys
import threading
import time

import harness
import peer
import programs
from desktop_case import DesktopCase

PORT_NO = 45551
INJECTED_MARK = 249
PLATFORM_WINE = 2611  # Wine reports Windows 7 SP1

HELLO_MARK, CAPS, NUM, SCROLL = 0x80, 0x01, 0x02, 0x04
MSG_TRAY = 32868
WM_LBUTTONUP = 0x0202
WM_QUERYENDSESSION = 0x0011
IDM_EXIT = 40001

VK_SHIFT, VK_CONTROL, VK_MENU = 0x10, 0x11, 0x12
MODIFIER_UPS = [0x11, 0x10, 0x12, 0xA2, 0xA0, 0xA4, 0xA3, 0xA1, 0xA5]

WAITING, OFF = programs.WAITING, programs.OFF
CONNECTED = programs.connected_tip("LOCALPC")  # with hello()'s own name
COLOUR_CONNECTED, COLOUR_WAITING, COLOUR_OFF = "1e88e5", "43a047", "9e9e9e"

WM_LBUTTONDOWN = 0x0201
BUTTON_DOWNS = {0x0201: "left", 0x0204: "right", 0x0207: "middle"}
BUTTON_UPS = {0x0202: "left", 0x0205: "right", 0x0208: "middle"}
# A socket notification that carries an error (FD_CLOSE with WSAECONNRESET).
FD_CLOSE_RESET = (10054 << 16) | 32
CLONE_NEWNET = 0x40000000

ACCEPT_REPLY = bytes([0x06, 0xCA, 0x00]) + struct.pack("<H", PLATFORM_WINE)
REFUSE_PASSWORD = bytes([0x15, 0x50, 0x57, 0x00, 0x00])
REFUSE_UDP = bytes([0x15, 0x57, 0x41, 0x00, 0x00])


def send_all(local, *records, pause=0.0):
    """Sends each record as one datagram over the stand-in's UDP link."""
    for record in records:
        local.send_udp(record)
        if pause:
            time.sleep(pause)


def send_tcp(local, record):
    """One TCP record, with a pause so that the other end reads it alone."""
    local.send_tcp(record)
    time.sleep(0.05)


def hello(local, password="", name="LOCALPC", **fields):
    """Sends a HelloRecord and returns the raw reply (None when none came)."""
    local.hello(name=name, password=password, **fields)
    return local.reply(timeout=10)


def held(events):
    """What the injected events leave held: (key vks, button names)."""
    keys, buttons = set(), set()
    for e in events:
        if e.kind == "K":
            (keys.discard if e.up else keys.add)(e.vk)
        elif e.msg in BUTTON_DOWNS:
            buttons.add(BUTTON_DOWNS[e.msg])
        elif e.msg in BUTTON_UPS:
            buttons.discard(BUTTON_UPS[e.msg])
    return keys, buttons


def in_netns(netns, make):
    """Runs make() on a thread that has entered the network namespace `netns`;
    the sockets it makes stay in that namespace. Returns what make() returns."""
    libc = ctypes.CDLL(None, use_errno=True)
    result = {}

    def run():
        try:
            with open("/run/netns/" + netns) as ns:
                if libc.setns(ns.fileno(), CLONE_NEWNET) != 0:
                    raise OSError(ctypes.get_errno(), "setns " + netns)
            result["value"] = make()
        except BaseException as error:  # handed to the caller
            result["error"] = error

    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
    if "error" in result:
        raise result["error"]
    return result["value"]


def reset_close(sock):
    """Closes a TCP socket with a reset instead of a FIN."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


class RemoteCase(DesktopCase):
    """One Desktop per class, with the tray stand-in and the probe; VelkanR is
    (re)started by the tests, or before each test when it does not run and the
    class gives the settings it is kept running with (running_ini)."""

    caption = "VelkanR"
    running_ini = None
    remote = None

    @classmethod
    def set_up_class(cls):
        super().set_up_class()
        harness.ensure_built(*programs.VELKANR_FILES)
        label = "vr" + cls.__name__[:10]
        cls.desktop = cls.new_desktop(label, netns=label)
        cls.tray = cls.desktop.tray()
        cls.probe = cls.desktop.probe()
        programs.install_velkanr(cls.desktop)
        cls.remote = None

    def setUp(self):
        super().setUp()
        self.locals = []
        remote = type(self).remote
        if self.running_ini is not None and (remote is None or not remote.alive()):
            self.start_remote(ini=self.running_ini)

    # -- VelkanR

    @property
    def ini_path(self):
        return self.desktop.workdir / "VelkanR.ini"

    def start_remote(self, port_no=PORT_NO, ini=None, listening=True, program="VelkanR.exe",
                     winedebug=None):
        """Starts VelkanR (after ending a running one): ini None keeps the file as
        it is, False removes it, a dict writes section config. With listening it
        waits until VelkanR is ready on `port_no` (programs.start_velkanr), else
        only for its window."""
        self.stop_remote()
        if ini is False:
            self.ini_path.unlink(missing_ok=True)
        elif ini is not None:
            self.desktop.write_ini("VelkanR.ini", "config", ini)
        type(self).tray_mark = self.tray.mark()  # the tray calls of this VelkanR come from here on
        type(self).remote = programs.start_velkanr(self.desktop, port_no, program, ready=listening,
                                                   winedebug=winedebug)
        if not listening:
            self.desktop.wait_window("VelkanR", timeout=30)
        return self.remote

    def stop_remote(self):
        remote = type(self).remote
        if remote is None:
            return
        if remote.alive():
            self.close_program_boxes(wait=False)
            try:
                self.desktop.post("VelkanR", 0x0111, IDM_EXIT, 0)
            except harness.UiError:
                pass
            if remote.wait(10) is None:
                remote.kill()
        type(self).remote = None
        self.desktop.wait_no_window("VelkanR", timeout=10)
        time.sleep(0.2)  # the last releases reach the probe

    def netns_run(self, *argv, **kw):
        return subprocess.run(["ip", "netns", "exec", self.desktop.netns] + list(argv),
                              capture_output=True, text=True, **kw)

    def listening_ports(self, udp=False):
        return self.desktop.listening_ports(udp)

    def wait_listening(self, port, udp=False, present=True, timeout=15):
        self.desktop.wait_listening(port, udp, present, timeout)

    def hold_port(self, port, udp=False):
        """A process in the desktop's namespace that keeps a port bound."""
        code = ("import socket, sys\n"
                "s = socket.socket(socket.AF_INET, socket.%s)\n"
                "s.bind(('0.0.0.0', %d))\n" % ("SOCK_DGRAM" if udp else "SOCK_STREAM", port)
                + ("" if udp else "s.listen(1)\n")
                + "print('bound', flush=True)\nsys.stdin.read()\n")
        helper = subprocess.Popen(["ip", "netns", "exec", self.desktop.netns, sys.executable,
                                   "-c", code], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True)
        self.add_class_closer(helper.kill)
        self.assertEqual(helper.stdout.readline().strip(), "bound")
        return helper

    # -- the local side

    def local(self, port_no=PORT_NO):
        return self.keep(peer.LocalPeer(self.desktop.ip, port_no).connect(timeout=10))

    def keep(self, local):
        """A stand-in closed after the test, listed in self.locals."""
        self.locals.append(local)
        self.closers.append(local.close)
        return local

    def connect(self, password="", port_no=PORT_NO, **fields):
        """A local stand-in whose HelloRecord has been accepted."""
        local = self.local(port_no)
        self.assertEqual(hello(local, password, **fields), ACCEPT_REPLY)
        self.wait_listening(port_no, udp=True)
        return local

    # -- what was injected, what the tray shows

    def injected(self):
        return [e for e in self.probe.events() if e.extra == INJECTED_MARK]

    def wait_injected(self, pred, count=1, timeout=5):
        return self.probe.wait_for(lambda e: e.extra == INJECTED_MARK and pred(e), timeout, count)

    def settle(self, quiet=0.3, timeout=5):
        """Waits until nothing more is injected for `quiet` seconds."""
        self.probe.settle(quiet, timeout, lambda e: e.extra == INJECTED_MARK)

    def keys(self, events=None):
        """The injected key events as (vk, scan, up)."""
        events = self.injected() if events is None else events
        return [(e.vk, e.scan, e.up) for e in events if e.kind == "K"]

    def tip_record(self):
        return self.tray.last_icon(owner_class="VelkanR")

    # -- the tray's left click, what a connection holds, whether VelkanR still serves

    def click_tray(self, button=WM_LBUTTONUP):
        self.desktop.post("VelkanR", MSG_TRAY, 0, button)

    def toggle_off_and_on(self, port_no=PORT_NO):
        """Listening switched off and on again with two left clicks."""
        self.click_tray()
        self.wait_tip(OFF)
        self.wait_listening(port_no + 1, present=False)
        self.click_tray()
        self.wait_tip(WAITING)
        self.wait_listening(port_no + 1)

    def hold_key_and_button(self, local):
        """A held down and the left button held; returns after both were injected."""
        self.settle()
        self.probe.clear()
        send_all(local, peer.key_record(0x41, 0x1E), peer.mouse_record(peer.LDOWN), pause=0.01)
        self.wait_injected(lambda e: e.msg == WM_LBUTTONDOWN)
        self.assertEqual(held(self.injected()), ({0x41}, {"left"}))

    def wait_nothing_held(self, timeout=10):
        """Waits until the events since hold_key_and_button() leave nothing held,
        and the desktop agrees that A and the left button are up."""
        deadline = time.monotonic() + timeout
        while held(self.injected()) != (set(), set()):
            if time.monotonic() > deadline:
                self.fail("still held after %ss: %s" % (timeout, held(self.injected())))
            time.sleep(0.05)
        self.settle()
        self.assertEqual(held(self.injected()), (set(), set()))
        self.assertFalse(self.desktop.async_down(0x41))
        self.assertFalse(self.desktop.async_down(0x01))

    def assert_serving(self, password="", port_no=PORT_NO):
        """Alive, the tray waiting, a proper handshake accepted and a key injected."""
        self.assertTrue(self.remote.alive(), "VelkanR has ended")
        self.wait_tip(WAITING)
        self.assertEqual([b.text for b in self.program_boxes()], [])
        local = self.connect(password, port_no)
        self.probe.clear()
        send_all(local, peer.key_record(0x42, 0x30), peer.key_record(0x42, 0x30, up=True))
        self.wait_injected(lambda e: e.kind == "K" and e.vk == 0x42 and e.up)
        local.close()
        self.wait_tip(WAITING)
        self.wait_listening(port_no, udp=True, present=False)

    def resources(self):
        """VelkanR's working set in bytes and its handle count."""
        _, working, handles, _ = self.desktop.ui.cmd("process", "VelkanR")[0].split()
        return int(working), int(handles)

    def open_connections(self, port_no=PORT_NO):
        """The TCP connections on VelkanR's port that are not yet closed on its side."""
        out = self.netns_run("ss", "-Htn", "state", "established", "state", "close-wait",
                             "( sport = :%d )" % (port_no + 1)).stdout
        return [line for line in out.splitlines() if line.strip()]

    def wait_no_connections(self, port_no=PORT_NO, timeout=30):
        deadline = time.monotonic() + timeout
        while self.open_connections(port_no):
            if time.monotonic() > deadline:
                self.fail("connections still open after %ss: %s"
                          % (timeout, self.open_connections(port_no)[:5]))
            time.sleep(0.1)
