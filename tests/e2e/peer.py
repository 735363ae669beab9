"""Native test peers that speak the records exchanged between Velkan and VelkanR.

Written on their own from the record layouts (no code of the programs is used):

  LocalPeer   plays the local program toward a real VelkanR: TCP handshake, then
              KeyRecords, MouseRecords and ByeRecords over UDP;
  RemotePeer  plays a VelkanR toward a real Velkan: listens on TCP PortNo+1 and
              UDP PortNo of one address, answers HelloRecords, records everything;
  silent()    a switched-off PC: connects to it hang, datagrams vanish;
  refusing()  a PC where nothing listens: connects are reset at once;
  PortUnreachables  counts the datagrams that met a closed UDP port (needs root).

Loopback addresses 127.0.0.2, 127.0.0.3, ... need no set-up on Linux, so several
RemotePeers can use the same ports side by side. Times are now_ns()
(CLOCK_MONOTONIC_RAW, the clock of QueryPerformanceCounter under Wine).
Python standard library only.
"""
import collections
import queue
import select
import socket
import struct
import threading
import time

ETX, ACK, NAK, TAB = 0x03, 0x06, 0x15, 0x09
DEFAULT_PORT_NO = 45551
TCP_READ_MAX = 1024

# Mouse event codes (the low 4 bits of the mouse message).
MOVE, LDOWN, LUP, LDBL, RDOWN, RUP, RDBL, MDOWN, MUP, MDBL, WHEEL = range(11)

HELLO_CAPS, HELLO_NUM, HELLO_SCROLL, HELLO_SELECT_BIT1, HELLO_RELATIVE, HELLO_MARK = \
    0x01, 0x02, 0x04, 0x08, 0x10, 0x80


def now_ns():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC_RAW)


class PeerTimeout(AssertionError):
    """What a test waited for did not arrive in time."""


def _text(value):
    return value if isinstance(value, (bytes, bytearray)) else str(value).encode("cp932")


# ---------------------------------------------------------------- records

def hello_record(name="PC-A", password="", width=1280, height=1024, flags=0):
    """flags | 0x80, 0, width, height (16-bit LE), name, TAB, password, ETX."""
    return (bytes([(flags | HELLO_MARK) & 0xFF, 0]) + struct.pack("<hh", width, height)
            + _text(name) + bytes([TAB]) + _text(password) + bytes([ETX]))


def accept(version=202, platform=2611):
    """An accepting ReplyRecord: ACK, version, platform (16-bit LE each)."""
    return bytes([ACK]) + struct.pack("<HH", version & 0xFFFF, platform & 0xFFFF)


def refuse(reason=b"PW"):
    """A refusing ReplyRecord: NAK, two reason letters, 0, 0."""
    return bytes([NAK]) + _text(reason)[:2].ljust(2, b"\0") + b"\0\0"


def position_record(x, y):
    return bytes([0x01]) + struct.pack("<hh", x, y)


def key_record(vk, scan, up=False, ext=False):
    return bytes([0x01 | (0x40 if up else 0) | (0x20 if ext else 0), vk & 0xFF, scan & 0xFF])


def mouse_record(code, x=0, y=0):
    """0x80 + code, x, y (signed 16-bit LE); for the wheel y is the delta."""
    return bytes([0x80 | (code & 0x0F)]) + struct.pack("<hh", x, y)


def bye_record():
    return b"\0\0\0"


Hello = collections.namedtuple("Hello", "flags width height name password raw conn t_ns")
Reply = collections.namedtuple("Reply", "accepted version platform reason raw")


def parse_hello(data, conn=None, t_ns=None):
    """A HelloRecord (7 bytes or more, bit 7 of byte 0, last byte ETX, a TAB after
    the name) or None. Name and password are decoded from code page 932."""
    if len(data) < 8 or not data[0] & HELLO_MARK or data[-1] != ETX:
        return None
    body = data[6:-1]
    tab = body.find(bytes([TAB]))
    if tab < 0:
        return None
    name, password = body[:tab], body[tab + 1:]
    width, height = struct.unpack_from("<hh", data, 2)
    return Hello(data[0], width, height, name.decode("cp932", errors="replace"),
                 password.decode("cp932", errors="replace"), bytes(data), conn, t_ns)


def parse_reply(data):
    """A ReplyRecord (exactly 5 bytes, ACK or NAK) or None."""
    if data is None or len(data) != 5 or data[0] not in (ACK, NAK):
        return None
    if data[0] == ACK:
        version, platform = struct.unpack_from("<Hh", data, 1)
        return Reply(True, version, platform, None, bytes(data))
    return Reply(False, None, None, bytes(data[1:3]), bytes(data))


# ---------------------------------------------------------------- local side

class LocalPeer:
    """The local program's side of one connection to a VelkanR."""

    def __init__(self, host="127.0.0.1", port_no=DEFAULT_PORT_NO, bind_ip=None):
        self.host = host
        self.port_no = port_no
        self.bind_ip = bind_ip
        self.tcp = None
        self.udp = None
        self._received = queue.Queue()
        self._closed = threading.Event()
        self._reader = None
        self.sent = []  # (t_ns, channel 'tcp'/'udp', bytes)

    def connect(self, timeout=5):
        """TCP connect to PortNo+1; raises OSError when refused or timed out."""
        tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        tcp.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if self.bind_ip:
            tcp.bind((self.bind_ip, 0))
        tcp.settimeout(timeout)
        try:
            tcp.connect((self.host, self.port_no + 1))
        except OSError:
            tcp.close()
            raise
        tcp.settimeout(None)
        self.tcp = tcp
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        return self

    def _read(self):
        while True:
            try:
                data = self.tcp.recv(TCP_READ_MAX)
            except OSError:
                data = b""
            if not data:
                self._closed.set()
                return
            self._received.put((now_ns(), data))

    def hello(self, name="PC-A", password="", width=1280, height=1024, flags=0):
        """Sends a HelloRecord; returns its bytes."""
        record = hello_record(name, password, width, height, flags)
        self.send_tcp(record)
        return record

    def send_tcp(self, raw):
        t = now_ns()
        self.tcp.sendall(raw)
        self.sent.append((t, "tcp", bytes(raw)))
        return t

    def reply(self, timeout=3):
        """The next bytes the remote sent over TCP (one read), or None."""
        try:
            return self._received.get(timeout=timeout)[1]
        except queue.Empty:
            return None

    def handshake(self, name="PC-A", password="", width=1280, height=1024, flags=0, timeout=5):
        """connect + hello + reply, parsed (None when no reply came)."""
        if self.tcp is None:
            self.connect(timeout)
        self.hello(name, password, width, height, flags)
        return parse_reply(self.reply(timeout))

    def closed(self, timeout=0):
        """True once the remote has closed the TCP connection."""
        return self._closed.wait(timeout)

    def _udp_socket(self):
        if self.udp is None:
            self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            # Same source address as the TCP link: the remote only takes datagrams
            # from the peer of its accepted connection.
            source = self.tcp.getsockname()[0] if self.tcp else (self.bind_ip or "0.0.0.0")
            self.udp.bind((source, 0))
        return self.udp

    def send_udp(self, raw):
        """Sends one datagram to PortNo; returns now_ns() taken right before."""
        udp = self._udp_socket()
        t = now_ns()
        try:
            udp.sendto(raw, (self.host, self.port_no))
        except OSError:
            pass  # an earlier datagram met a closed port; this one is lost, as on a LAN
        self.sent.append((t, "udp", bytes(raw)))
        return t

    def key(self, vk, scan, up=False, ext=False):
        return self.send_udp(key_record(vk, scan, up, ext))

    def mouse(self, code, x=0, y=0):
        return self.send_udp(mouse_record(code, x, y))

    def position(self, x, y):
        return self.send_tcp(position_record(x, y))

    def bye(self):
        return self.send_udp(bye_record())

    def close(self):
        """Closes the TCP connection (a FIN, as a closing program does) and UDP."""
        if self.tcp is not None:
            try:
                self.tcp.shutdown(socket.SHUT_RDWR)  # wakes the reader; close alone does not
            except OSError:
                pass
        for sock in (self.tcp, self.udp):
            if sock is not None:
                try:
                    sock.close()
                except OSError:
                    pass
        if self._reader is not None:
            self._reader.join(2)
        self.tcp = self.udp = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


# ---------------------------------------------------------------- remote side

TcpEvent = collections.namedtuple("TcpEvent", "t_ns kind conn data")  # kind connect/data/close


class RemotePeer:
    """A stand-in VelkanR on one address: TCP ip:port_no+1, UDP ip:port_no.

    reply: bytes sent after each HelloRecord (accept() by default, refuse(b"PW"),
    anything raw), None for never answering, or a callable hello -> bytes or None.
    Everything received is recorded: tcp_events, hellos, datagrams. Like a
    VelkanR that knows no protected link it answers HelloRecords only: any other
    read (an OfferRecord, or an offer and a HelloRecord read together) is
    recorded and dropped unanswered."""

    def __init__(self, ip="127.0.0.2", port_no=DEFAULT_PORT_NO, reply=accept(), udp=True):
        self.ip = ip
        self.port_no = port_no
        self.reply = reply
        self.tcp_events = []
        self.hellos = []
        self.datagrams = []   # (t_ns, bytes)
        self.udp_sources = []  # (t_ns, (ip, port)) in the same order
        self.connections = {}  # id -> socket
        self._next_id = 0
        self._lock = threading.Condition()
        self._stop = threading.Event()
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind((ip, port_no + 1))
        self.listener.listen(socket.SOMAXCONN)
        self.udp = None
        if udp:
            self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.udp.bind((ip, port_no))
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _record(self, kind, conn, data=b""):
        self.tcp_events.append(TcpEvent(now_ns(), kind, conn, data))

    def _serve(self):
        watched = [self.listener] + ([self.udp] if self.udp else [])
        owners = {}
        while not self._stop.is_set():
            try:
                readable, _, _ = select.select(watched + list(owners), [], [], 0.05)
            except (OSError, ValueError):
                readable = []
                for sock in list(owners):
                    if sock.fileno() < 0:
                        del owners[sock]
                continue
            for sock in readable:
                if sock is self.listener:
                    try:
                        client, _ = self.listener.accept()
                    except OSError:
                        continue
                    with self._lock:
                        conn = self._next_id
                        self._next_id += 1
                        self.connections[conn] = client
                        owners[client] = conn
                        self._record("connect", conn)
                        self._lock.notify_all()
                elif sock is self.udp:
                    try:
                        data, source = self.udp.recvfrom(65536)
                    except OSError:
                        continue
                    with self._lock:
                        t = now_ns()
                        self.datagrams.append((t, data))
                        self.udp_sources.append((t, source))
                        self._lock.notify_all()
                else:
                    conn = owners[sock]
                    try:
                        data = sock.recv(TCP_READ_MAX)
                    except OSError:
                        data = b""
                    hello = None
                    with self._lock:
                        if not data:
                            del owners[sock]
                            self.connections.pop(conn, None)
                            sock.close()
                            self._record("close", conn)
                        else:
                            self._record("data", conn, data)
                            hello = parse_hello(data, conn, now_ns())
                            if hello is not None:
                                self.hellos.append(hello)
                        self._lock.notify_all()
                    # Answered outside the lock: a reply that waits for the test
                    # (a callable) leaves the test free to see the hello meanwhile.
                    if hello is not None:
                        answer = self.reply(hello) if callable(self.reply) else self.reply
                        if answer:
                            try:
                                sock.sendall(answer)
                            except OSError:
                                pass

    def _wait(self, ready, timeout, what):
        deadline = time.monotonic() + timeout
        with self._lock:
            while not ready():
                left = deadline - time.monotonic()
                if left <= 0:
                    raise PeerTimeout("%s within %ss (events %s, datagrams %d)"
                                      % (what, timeout, self.tcp_events[-10:], len(self.datagrams)))
                self._lock.wait(left)

    def wait_hello(self, count=1, timeout=10):
        self._wait(lambda: len(self.hellos) >= count, timeout, "no %d HelloRecord(s)" % count)
        return self.hellos[count - 1]

    def wait_datagrams(self, n, timeout=5):
        """Waits until n datagrams have arrived; returns the first n."""
        self._wait(lambda: len(self.datagrams) >= n, timeout, "not %d datagrams" % n)
        return self.datagrams[:n]

    def wait_event(self, kind, count=1, timeout=10):
        """Waits for the count-th TCP event of that kind (connect, data, close)."""
        self._wait(lambda: sum(e.kind == kind for e in self.tcp_events) >= count, timeout,
                   "no %d %s event(s)" % (count, kind))
        return [e for e in self.tcp_events if e.kind == kind][count - 1]

    def open_connections(self):
        with self._lock:
            return sorted(self.connections)

    def send_tcp(self, raw, conn=None):
        """Sends raw bytes on a connection (the newest open one by default)."""
        with self._lock:
            if conn is None:
                if not self.connections:
                    raise OSError("no open connection")
                conn = max(self.connections)
            self.connections[conn].sendall(raw)

    def drop(self, conn=None):
        """Closes a connection from this side (the newest open one by default)."""
        with self._lock:
            if conn is None:
                conn = max(self.connections)
            sock = self.connections.pop(conn)
        sock.shutdown(socket.SHUT_RDWR)

    def close(self):
        self._stop.set()
        self._thread.join(2)
        with self._lock:
            for sock in list(self.connections.values()) + [self.listener, self.udp]:
                if sock is not None:
                    try:
                        sock.close()
                    except OSError:
                        pass
            self.connections.clear()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


class Silent:
    """A switched-off PC on a loopback address: TCP connects to PortNo+1 hang (the
    listener's queue is kept full, so the kernel drops every SYN), and datagrams
    to PortNo vanish without an ICMP answer."""

    def __init__(self, ip, port_no=DEFAULT_PORT_NO):
        self.ip = ip
        self.port_no = port_no
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind((ip, port_no + 1))
        self.listener.listen(0)
        # One connection that is never accepted fills the queue of a listen(0).
        self._filler = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._filler.settimeout(5)
        self._filler.connect((ip, port_no + 1))
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind((ip, port_no))
        self.udp.setblocking(False)
        self._stop = threading.Event()
        self.swallowed = 0
        self._thread = threading.Thread(target=self._swallow, daemon=True)
        self._thread.start()

    def _swallow(self):
        while not self._stop.is_set():
            readable, _, _ = select.select([self.udp], [], [], 0.05)
            if readable:
                try:
                    self.udp.recv(65536)
                    self.swallowed += 1
                except OSError:
                    pass

    def close(self):
        self._stop.set()
        self._thread.join(2)
        for sock in (self._filler, self.listener, self.udp):
            sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def silent(ip, port_no=DEFAULT_PORT_NO):
    """A switched-off PC at ip (see Silent); close() it after the test."""
    return Silent(ip, port_no)


class Refusing:
    """A PC where nothing listens: on loopback every connect is reset at once."""

    def __init__(self, ip, port_no=DEFAULT_PORT_NO):
        self.ip = ip
        self.port_no = port_no

    def close(self):
        pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        return False


def refusing(ip, port_no=DEFAULT_PORT_NO):
    return Refusing(ip, port_no)


ICMP_UNREACHABLE, ICMP_PORT_UNREACHABLE = 3, 3


class PortUnreachables:
    """Counts the ICMP port-unreachable answers that the kernel gives for datagrams
    sent to ip:port, where nothing listens any more: one per datagram that reached
    the closed port (a raw socket, so root only). On loopback the kernel answers
    every one; the sender's socket then fails its next send."""

    def __init__(self, ip, port):
        self.target = (socket.inet_aton(ip), port)
        self.count = 0
        self._sock = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        while not self._stop.is_set():
            readable, _, _ = select.select([self._sock], [], [], 0.05)
            if not readable:
                continue
            try:
                packet = self._sock.recv(2048)
            except OSError:
                return
            header = (packet[0] & 0x0F) * 4 if packet else 0
            icmp = packet[header:]
            # ICMP header (8 bytes), then the IP header and the first 8 bytes of
            # the datagram that was refused.
            if len(icmp) < 8 + 20 or icmp[0] != ICMP_UNREACHABLE or icmp[1] != ICMP_PORT_UNREACHABLE:
                continue
            inner = icmp[8:]
            inner_header = (inner[0] & 0x0F) * 4
            if inner[9] != socket.IPPROTO_UDP or len(inner) < inner_header + 4:
                continue
            port = struct.unpack_from("!H", inner, inner_header + 2)[0]
            if (inner[16:20], port) == self.target:
                self.count += 1

    def close(self):
        self._stop.set()
        self._thread.join(2)
        self._sock.close()
