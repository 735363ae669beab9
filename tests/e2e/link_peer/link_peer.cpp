// A Velkan that speaks the protected link, for the e2e tests of VelkanR: a
// native program on the stand-in of tests/support/link_peers.h and the
// project's records and computations (on libcrypto), driven line by line on
// stdin, one answer line on stdout each. Bytes travel as hex.
//
//   connect IP PORT      TCP to PORT+1 (TCP_NODELAY)          -> ok | error
//   tcp HEX              one TCP send                         -> ok
//   read MS              one TCP read within MS ms            -> read HEX | read none | read closed
//   offer FLAGS MS       the OfferRecord sent, one read       -> read ...
//   proof NAME PWHEX FLAGS  the last read taken as the challenge: the key derived
//                        from the password (PWHEX; "-" for an empty one) with its salt
//                        and iterations, the proof sent with a HelloRecord of those
//                        flags, one read; a protected reply that verifies starts the sealer
//                                                             -> read ... verified 0|1
//   seal HEX             the record sealed and sent over UDP  -> sent HEX (the datagram)
//   udp HEX              one datagram as it stands            -> ok
//   sent                 every TCP byte sent on this link     -> sent HEX
//   close                both sockets closed                  -> ok
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>

#include "link_peers.h"
#include "sealed_datagram.h"

namespace {

int tcp = -1;
int udp = -1;
sockaddr_in remoteUdp;
LocalStandIn local;
LinkBytes lastRead;
LinkBytes tcpSent;
DatagramSealer sealer = {};

std::string Hex(const uint8_t* data, size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

LinkBytes Unhex(const std::string& text) {
  LinkBytes out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

void CloseAll() {
  if (tcp >= 0) close(tcp);
  if (udp >= 0) close(udp);
  tcp = udp = -1;
  EndSealer(&sealer);
}

std::string Connect(const std::string& ip, int port) {
  CloseAll();
  tcpSent.clear();
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port + 1));
  if (inet_pton(AF_INET, ip.c_str(), &address.sin_addr) != 1) return "error address";
  tcp = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(tcp, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (connect(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    CloseAll();
    return "error connect";
  }
  // The datagrams leave from the TCP link's own address: VelkanR takes only those.
  sockaddr_in own = {};
  socklen_t ownLength = sizeof own;
  getsockname(tcp, reinterpret_cast<sockaddr*>(&own), &ownLength);
  own.sin_port = 0;
  udp = socket(AF_INET, SOCK_DGRAM, 0);
  if (bind(udp, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0) return "error bind";
  remoteUdp = address;
  remoteUdp.sin_port = htons(static_cast<uint16_t>(port));
  return "ok";
}

std::string Read(int ms) {
  lastRead.clear();
  pollfd wait = {tcp, POLLIN, 0};
  if (tcp < 0 || poll(&wait, 1, ms) <= 0) return "read none";
  uint8_t data[TCP_READ_MAX];
  ssize_t length = recv(tcp, data, sizeof data, 0);
  if (length <= 0) return "read closed";
  lastRead.assign(data, data + length);
  return "read " + Hex(data, static_cast<size_t>(length));
}

void SendTcp(const LinkBytes& bytes) {
  if (tcp < 0) return;
  send(tcp, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  tcpSent.insert(tcpSent.end(), bytes.begin(), bytes.end());
}

void SendUdp(const uint8_t* data, size_t length) {
  if (udp >= 0) {
    sendto(udp, data, length, 0, reinterpret_cast<sockaddr*>(&remoteUdp), sizeof remoteUdp);
  }
}

std::string Proof(const std::string& name, const std::string& passwordHex, uint8_t flags) {
  ChallengeRecord challenge;
  if (!RecogniseChallenge(lastRead.data(), static_cast<int>(lastRead.size()), &challenge)) {
    return "error no challenge";
  }
  const LinkBytes password = passwordHex == "-" ? LinkBytes() : Unhex(passwordHex);
  if (!local.Derive(std::string(password.begin(), password.end()), challenge.salt,
                    challenge.iterations)) {
    return "error derive";
  }
  SendTcp(local.Proof(lastRead, name, flags));
  std::string answer = Read(5000);
  const bool verified = local.Verifies(lastRead);
  if (verified) {
    SealedDirection keys;
    DeriveSessionKeys(local.key, local.offer.data() + 4, local.challenge.data() + 24, &keys);
    StartSealer(&sealer, keys);
    CryptoWipe(&keys, sizeof keys);
  }
  return answer + (verified ? " verified 1" : " verified 0");
}

std::string Seal(const LinkBytes& record) {
  uint8_t datagram[SEALED_DATAGRAM_MAX];
  const size_t length = SealDatagram(&sealer, record.data(), record.size(), datagram, sizeof datagram);
  if (length == 0) return "error seal";
  SendUdp(datagram, length);
  return "sent " + Hex(datagram, length);
}

std::string Command(const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  if (verb == "connect") {
    std::string ip;
    int port = 0;
    in >> ip >> port;
    return Connect(ip, port);
  }
  if (verb == "tcp" || verb == "udp" || verb == "seal") {
    std::string hex;
    in >> hex;
    const LinkBytes bytes = Unhex(hex);
    if (verb == "seal") return Seal(bytes);
    if (verb == "tcp") {
      SendTcp(bytes);
    } else {
      SendUdp(bytes.data(), bytes.size());
    }
    return "ok";
  }
  if (verb == "read") {
    int ms = 0;
    in >> ms;
    return Read(ms);
  }
  if (verb == "offer") {
    int flags = 0;
    int ms = 5000;
    in >> flags >> ms;
    local.flags = static_cast<uint8_t>(flags);
    if (CryptoRandom(local.nonce.data(), local.nonce.size()) != CRYPTO_OK) return "error random";
    SendTcp(local.Offer());
    return Read(ms);
  }
  if (verb == "proof") {
    std::string name;
    std::string passwordHex;
    int flags = 0;
    in >> name >> passwordHex >> flags;
    return Proof(name, passwordHex, static_cast<uint8_t>(flags));
  }
  if (verb == "sent") return "sent " + Hex(tcpSent.data(), tcpSent.size());
  if (verb == "close") {
    CloseAll();
    return "ok";
  }
  return "error " + verb;
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "quit") break;
    std::cout << Command(line) << std::endl;
  }
  CloseAll();
  return 0;
}
