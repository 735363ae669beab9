"""Batches of hostile and of ordinary traffic against a VelkanR, shared by the
tests and the benchmark: random TCP payloads, random datagrams, connection
cycles."""
import socket
import time

import peer

# F13 to F24: keys nothing on the desktop reads, for the random input of the peer.
HARMLESS_KEYS = list(range(0x7C, 0x88))


def random_tcp_payloads(address, rng, count=5000):
    """count payloads of 0 to 2,000 random bytes, each in a send of its own, on
    one connection after the other (a new one whenever VelkanR has ended one)."""
    sent = 0
    sock = None
    while sent < count:
        if sock is None:
            sock = socket.create_connection(address, timeout=10)
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        payload = rng.randbytes(rng.randint(0, 2000))
        try:
            if payload:
                sock.sendall(payload)
            sent += 1
        except OSError:
            sock.close()
            sock = None
        time.sleep(0.0005)
    if sock is not None:
        sock.close()


def random_input(rng):
    """A datagram of the accepted peer's that injects only harmless things:
    pieces of 0 to 2 bytes, F13 to F24 pressed or released, any mouse record."""
    kind = rng.randrange(3)
    if kind == 0:
        return rng.randbytes(rng.randint(0, 2))
    if kind == 1:
        return peer.key_record(rng.choice(HARMLESS_KEYS), rng.randint(1, 255),
                               up=rng.random() < 0.5, ext=rng.random() < 0.5)
    return (bytes([0x80 | rng.randrange(16)]) + rng.randbytes(4))[:rng.randint(3, 5)]


def random_datagrams(stranger, local, target, rng, count=20000):
    """Half of count from the stranger socket: 0 to 2,000 random bytes each; the
    other half from the accepted peer `local`: random_input(). Paced, so that
    the receive buffer is not what drops them."""
    for i in range(count // 2):
        stranger.sendto(rng.randbytes(rng.randint(0, 2000)), target)
        if i % 200 == 199:
            time.sleep(0.02)
    for i in range(count - count // 2):
        local.send_udp(random_input(rng))
        if i % 200 == 199:
            time.sleep(0.05)


def connection_cycles(ip, port_no, password, count):
    """count times: connect, a HelloRecord accepted, close.

    A connect that comes before VelkanR has seen the last one's close finds the
    slot still held and is closed without a word, as any newcomer is; that cycle
    is tried again. A connect left waiting without a reply still fails."""
    for _ in range(count):
        for attempt in range(5):
            local = peer.LocalPeer(ip, port_no).connect(timeout=10)
            reply = local.handshake(password=password)
            turned_away = reply is None and local.closed(1)
            local.close()
            if not turned_away:
                break
            time.sleep(0.05 * (attempt + 1))
        if reply is None or not reply.accepted:
            raise AssertionError("handshake not accepted: %r" % (reply,))
