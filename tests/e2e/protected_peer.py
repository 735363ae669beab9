"""A local program that speaks the protected link toward a real VelkanR: the
native link_peer (tests/e2e/link_peer, built in build/native), which stands on
the project's records, computations and the stand-in of tests/support on
libcrypto, driven one command line at a time (see link_peer.cpp)."""
import select
import subprocess

import harness

LINK_PEER = harness.ROOT / "build" / "native" / "tests" / "e2e" / "link_peer" / "link_peer"


class ProtectedPeer:
    """One TCP link and its datagrams; every answer within `timeout` seconds."""

    def __init__(self, host, port_no, timeout=15):
        if not LINK_PEER.is_file():
            raise harness.HarnessError("not built (run ./scripts/build.sh): %s" % LINK_PEER)
        self.host = host
        self.port_no = port_no
        self.timeout = timeout
        self.proc = subprocess.Popen([str(LINK_PEER)], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)

    def ask(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        ready, _, _ = select.select([self.proc.stdout], [], [], self.timeout)
        if not ready:
            raise harness.HarnessError("link_peer gave no answer to %r" % line)
        answer = self.proc.stdout.readline().split()
        if not answer or answer[0] == "error":
            raise harness.HarnessError("link_peer: %r gave %r" % (line, answer))
        return answer

    @staticmethod
    def _bytes(answer):
        """The bytes of a 'read' answer: None for nothing read, b'' for a close."""
        if answer[1] == "none":
            return None
        if answer[1] == "closed":
            return b""
        return bytes.fromhex(answer[1])

    def connect(self):
        self.ask("connect %s %d" % (self.host, self.port_no))
        return self

    def offer(self, flags=0, ms=5000):
        """Sends the OfferRecord; the one read within `ms` that follows (the
        challenge, or None)."""
        return self._bytes(self.ask("offer %d %d" % (flags, ms)))

    def proof(self, name, password, flags=0):
        """Proves the password against the challenge read last, the proof's
        HelloRecord with these flags; (the reply read, whether it is a protected
        reply whose P_s verified)."""
        answer = self.ask("proof %s %s %d" % (name, password.encode("cp932").hex() or "-", flags))
        return self._bytes(answer), answer[-1] == "1"

    def read(self, ms=1000):
        return self._bytes(self.ask("read %d" % ms))

    def send_tcp(self, raw):
        self.ask("tcp " + raw.hex())

    def send_udp(self, raw):
        self.ask("udp " + raw.hex())

    def seal(self, record):
        """Seals the record under the session and sends it; the datagram's bytes."""
        return bytes.fromhex(self.ask("seal " + record.hex())[1])

    def sent_tcp(self):
        answer = self.ask("sent")
        return bytes.fromhex(answer[1]) if len(answer) > 1 else b""

    def close(self):
        if self.proc.poll() is None:
            try:
                self.ask("close")
                self.proc.stdin.write("quit\n")
                self.proc.stdin.flush()
            except (OSError, harness.HarnessError):
                pass
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdin.close()
        self.proc.stdout.close()
