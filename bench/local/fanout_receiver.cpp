// fanout_receiver: stands in for the UDP side of many remote PCs at once and
// stamps every datagram as it arrives, for the fan-out benchmarks of Velkan;
// with --serve, for their TCP side too, protected or plain, as VelkanR's
// portable side of the link (remote/link_server.h) answers it.
//
//   fanout_receiver [--serve off|offer|require <password>] <port> <out file> <ip> [<ip> ...]
//
// Binds <ip>:<port> (UDP) for each address, with --serve also <ip>:<port>+1
// (TCP), prints "READY" once all are bound, and records until its standard
// input ends or says "stop". Lines on standard input: "count" is answered with
// "COUNT <datagrams so far>", "accepted" with "ACCEPTED <connections accepted
// now>", "dump" writes what was recorded since the last dump to <out file>
// and answers "DUMPED". What is written, one line per datagram:
//
//   <index of the address> <kernel arrival ns> <read ns> <record hex or -> <wire length> <how>
//
// <how>: "plain" (the record as it came), "opened" (a sealed datagram of the
// protected session, the record inside it), "dropped" (one that a protected
// session does not take: no record). <read ns> is taken after the datagram was
// opened, so it holds the opening's cost. Only the first 40 bytes of a record
// are kept. With --serve, also one line per TCP record and acceptance:
//
//   TCP <index> <in|out> <length> <ns>
//   ACCEPT <index> <ns when the acceptance was sent> <1: protected, 0: plain>
//
// Each address has a key of its own for the whole run (as each VelkanR has),
// derived before READY. Times are CLOCK_MONOTONIC_RAW (the clock of
// QueryPerformanceCounter under Wine). The kernel's arrival stamp
// (SO_TIMESTAMPNS) is taken on the real-time clock and moved onto the raw one
// with the offset between the two clocks, read at the start and at each dump
// (the last line says "OFFSET <start ns> <end ns>"); it does not include the
// time this reader takes to wake up.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "crypto_seam.h"
#include "link_key.h"
#include "link_server.h"
#include "sealed_datagram.h"

namespace {

constexpr int kMaxAddresses = 64;
constexpr int kKeptBytes = 40;
constexpr int kReceiveBuffer = 8 * 1024 * 1024;
constexpr uint32_t kInput = 0xFFFFFFFF;
// The epoll tag of a socket: its kind in the high byte, the address's index below.
enum : uint32_t { kUdp = 0, kListen = 1, kConnection = 2 };

enum How : uint8_t { HOW_PLAIN = 0, HOW_OPENED, HOW_DROPPED };
const char* const kHowNames[] = {"plain", "opened", "dropped"};

struct Arrival {
  int address;
  int64_t kernelNs;  // on the raw clock
  int64_t readNs;
  int length;        // of the record kept
  int wireLength;    // of the datagram as it came
  uint8_t how;
  unsigned char bytes[kKeptBytes];
};

struct TcpEvent {
  int address;
  bool accept;  // an acceptance sent; else a record read or sent
  bool out;
  bool protectedSession;
  int length;
  int64_t ns;
};

// One remote PC of --serve: its run's key, its connection and, in a protected
// session, the opener of its datagrams.
struct Served {
  LinkServerKey key;
  LinkServer server;
  int connection;  // -1: none
  bool accepted;
  bool sealed;
  DatagramOpener opener;
};

bool serving = false;
LinkServerSettings settings;
Served served[kMaxAddresses];

int64_t ClockNs(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Real-time minus raw, from the tightest of a few paired readings.
int64_t ClockOffset() {
  int64_t best = 0, bestSpan = INT64_MAX;
  for (int i = 0; i < 50; ++i) {
    int64_t before = ClockNs(CLOCK_MONOTONIC_RAW);
    int64_t real = ClockNs(CLOCK_REALTIME);
    int64_t after = ClockNs(CLOCK_MONOTONIC_RAW);
    if (after - before < bestSpan) {
      bestSpan = after - before;
      best = real - (before + (after - before) / 2);
    }
  }
  return best;
}

bool AddressOf(const char* ip, int port, sockaddr_in* address) {
  memset(address, 0, sizeof *address);
  address->sin_family = AF_INET;
  address->sin_port = htons(static_cast<uint16_t>(port));
  return inet_pton(AF_INET, ip, &address->sin_addr) == 1;
}

int OpenReceiver(const char* ip, int port) {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  if (s < 0) return -1;
  int on = 1;
  int size = kReceiveBuffer;
  setsockopt(s, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  setsockopt(s, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  sockaddr_in address;
  if (!AddressOf(ip, port, &address) || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(s);
    return -1;
  }
  return s;
}

int OpenListener(const char* ip, int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (s < 0) return -1;
  int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address;
  if (!AddressOf(ip, port, &address) || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(s, 8) != 0) {
    close(s);
    return -1;
  }
  return s;
}

void Watch(int poller, int s, uint32_t kind, int index) {
  epoll_event watch{};
  watch.events = EPOLLIN;
  watch.data.u32 = kind << 24 | static_cast<uint32_t>(index);
  epoll_ctl(poller, EPOLL_CTL_ADD, s, &watch);
}

// What one datagram of address `index` gives: the record to keep and how.
uint8_t TakeDatagram(int index, const unsigned char* data, int length, unsigned char* record,
                     size_t capacity, int* recordLength) {
  Served* pc = &served[index];
  if (!serving || !pc->sealed) {
    *recordLength = length;
    memcpy(record, data, static_cast<size_t>(length) < capacity ? static_cast<size_t>(length) : capacity);
    return HOW_PLAIN;
  }
  size_t opened = 0;
  if (OpenDatagram(&pc->opener, data, length, record, capacity, &opened) != SEALED_OPENED) {
    *recordLength = 0;
    return HOW_DROPPED;
  }
  *recordLength = static_cast<int>(opened);
  return HOW_OPENED;
}

// Reads every datagram waiting on `s`.
void Drain(int s, int index, int64_t offset, std::vector<Arrival>* out) {
  for (;;) {
    unsigned char data[SEALED_DATAGRAM_MAX + 1];
    char control[CMSG_SPACE(sizeof(timespec))];
    iovec part{data, sizeof data};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n = recvmsg(s, &message, 0);
    if (n < 0) return;
    Arrival arrival{};
    arrival.address = index;
    arrival.kernelNs = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS &&
          c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
        timespec stamp;
        memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
        arrival.kernelNs = static_cast<int64_t>(stamp.tv_sec) * 1000000000 + stamp.tv_nsec - offset;
      }
    }
    arrival.wireLength = static_cast<int>(n);
    unsigned char record[SEALED_RECORD_MAX];
    int recordLength = 0;
    arrival.how = TakeDatagram(index, data, static_cast<int>(n), record, sizeof record, &recordLength);
    arrival.readNs = ClockNs(CLOCK_MONOTONIC_RAW);
    arrival.length = recordLength < kKeptBytes ? recordLength : kKeptBytes;
    memcpy(arrival.bytes, record, static_cast<size_t>(arrival.length));
    out->push_back(arrival);
  }
}

void EndConnection(int index) {
  Served* pc = &served[index];
  if (pc->connection >= 0) close(pc->connection);
  pc->connection = -1;
  pc->accepted = false;
  pc->sealed = false;
  LinkServerEnd(&pc->server);
  EndOpener(&pc->opener);
}

void SendRecord(int index, const uint8_t* record, size_t length, std::vector<TcpEvent>* events) {
  send(served[index].connection, record, length, MSG_NOSIGNAL);
  events->push_back(TcpEvent{index, false, true, false, static_cast<int>(length), ClockNs(CLOCK_MONOTONIC_RAW)});
}

// One read of the connection of address `index`, answered as VelkanR's side of the link answers it.
void ReadConnection(int index, std::vector<TcpEvent>* events) {
  Served* pc = &served[index];
  uint8_t data[512];
  ssize_t n = recv(pc->connection, data, sizeof data, 0);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    EndConnection(index);
    return;
  }
  events->push_back(TcpEvent{index, false, false, false, static_cast<int>(n), ClockNs(CLOCK_MONOTONIC_RAW)});
  // The link server reads the run's key of the program it runs in: this PC's.
  linkServerKey = pc->key;
  LinkServerStep step;
  LinkServerRead(&pc->server, settings, pc->accepted, data, static_cast<int>(n), &step);
  switch (step.action) {
    case LINK_SERVER_SEND:
    case LINK_SERVER_REFUSE:
      SendRecord(index, step.record, step.recordLength, events);
      break;
    case LINK_SERVER_ACCEPT:
      if (step.protectedSession) {
        pc->sealed = StartOpener(&pc->opener, step.keys) == 0;
      }
      CryptoWipe(&step.keys, sizeof step.keys);
      SendRecord(index, step.record, step.recordLength, events);
      pc->accepted = true;
      events->push_back(TcpEvent{index, true, true, pc->sealed, 0, ClockNs(CLOCK_MONOTONIC_RAW)});
      break;
    default:
      break;
  }
  CryptoWipe(&linkServerKey, sizeof linkServerKey);
}

void AcceptConnection(int listener, int index, int poller) {
  int s = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
  if (s < 0) return;
  EndConnection(index);  // a PC has one connection: a new one replaces the old
  int on = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  served[index].connection = s;
  LinkServerBegin(&served[index].server);
  Watch(poller, s, kConnection, index);
}

// The run's key of each address, with a salt of its own.
bool DeriveKeys(int count) {
  for (int i = 0; i < count; ++i) {
    served[i].connection = -1;
    if (!PrepareLinkServerKey(settings.policy, settings.passwordLength, CryptoAvailable())) continue;
    FinishLinkServerKey(DeriveLinkServerKey(settings.password, settings.passwordLength));
    if (linkServerKey.state != LINK_KEY_READY) return false;
    served[i].key = linkServerKey;
  }
  CryptoWipe(&linkServerKey, sizeof linkServerKey);
  return true;
}

void Write(const char* path, std::vector<Arrival>* arrivals, std::vector<TcpEvent>* events,
           int64_t startOffset, int64_t endOffset) {
  FILE* out = fopen(path, "w");
  if (!out) return;
  for (const Arrival& a : *arrivals) {
    fprintf(out, "%d %lld %lld ", a.address, static_cast<long long>(a.kernelNs), static_cast<long long>(a.readNs));
    for (int b = 0; b < a.length; ++b) fprintf(out, "%02x", a.bytes[b]);
    fprintf(out, "%s %d %s\n", a.length ? "" : "-", a.wireLength, kHowNames[a.how]);
  }
  for (const TcpEvent& e : *events) {
    if (e.accept) {
      fprintf(out, "ACCEPT %d %lld %d\n", e.address, static_cast<long long>(e.ns), e.protectedSession ? 1 : 0);
    } else {
      fprintf(out, "TCP %d %s %d %lld\n", e.address, e.out ? "out" : "in", e.length, static_cast<long long>(e.ns));
    }
  }
  fprintf(out, "OFFSET %lld %lld\n", static_cast<long long>(startOffset), static_cast<long long>(endOffset));
  fclose(out);
  arrivals->clear();
  events->clear();
}

enum Asked { ASKED_NOTHING, ASKED_DUMP, ASKED_STOP };

// Handles what came on standard input.
Asked ReadAsked(size_t arrivals, int count) {
  char line[256];
  ssize_t n = read(0, line, sizeof line - 1);
  if (n <= 0) return ASKED_STOP;
  line[n] = 0;
  if (strstr(line, "count")) {
    printf("COUNT %zu\n", arrivals);
    fflush(stdout);
  }
  if (strstr(line, "accepted")) {
    int accepted = 0;
    for (int i = 0; i < count; ++i) accepted += served[i].accepted;
    printf("ACCEPTED %d\n", accepted);
    fflush(stdout);
  }
  if (strstr(line, "stop")) return ASKED_STOP;
  return strstr(line, "dump") ? ASKED_DUMP : ASKED_NOTHING;
}

uint8_t PolicyNamed(const char* name) {
  if (strcmp(name, "off") == 0) return LINK_OFF;
  if (strcmp(name, "require") == 0) return LINK_REQUIRED;
  return LINK_OFFERED;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  if (argc > 3 && strcmp(argv[1], "--serve") == 0) {
    serving = true;
    settings.policy = PolicyNamed(argv[2]);
    settings.password = argv[3];
    settings.passwordLength = strlen(argv[3]);
    settings.platform = 2611;
    first = 4;
  }
  if (argc - first < 3 || argc - first - 2 > kMaxAddresses) {
    fprintf(stderr,
            "usage: fanout_receiver [--serve off|offer|require <password>] <port> <out file> <ip> [<ip> ...]"
            " (at most %d)\n", kMaxAddresses);
    return 2;
  }
  const int port = atoi(argv[first]);
  const char* outPath = argv[first + 1];
  const char* const* ips = argv + first + 2;
  const int count = argc - first - 2;
  if (serving && !DeriveKeys(count)) {
    fprintf(stderr, "cannot derive the keys\n");
    return 3;
  }
  int sockets[kMaxAddresses];
  int listeners[kMaxAddresses];
  int poller = epoll_create1(0);
  if (poller < 0) return 3;
  for (int i = 0; i < count; ++i) {
    sockets[i] = OpenReceiver(ips[i], port);
    listeners[i] = serving ? OpenListener(ips[i], port + 1) : -2;
    if (sockets[i] < 0 || listeners[i] == -1) {
      fprintf(stderr, "cannot bind %s:%d: %s\n", ips[i], port, strerror(errno));
      return 4;
    }
    Watch(poller, sockets[i], kUdp, i);
    if (serving) Watch(poller, listeners[i], kListen, i);
  }
  epoll_event input{};
  input.events = EPOLLIN;
  input.data.u32 = kInput;
  epoll_ctl(poller, EPOLL_CTL_ADD, 0, &input);

  std::vector<Arrival> arrivals;
  std::vector<TcpEvent> events;
  arrivals.reserve(1 << 20);
  int64_t startOffset = ClockOffset();
  printf("READY\n");
  fflush(stdout);
  bool stopping = false;
  while (!stopping) {
    epoll_event ready[kMaxAddresses + 1];
    int n = epoll_wait(poller, ready, kMaxAddresses + 1, -1);
    if (n < 0 && errno != EINTR) break;
    for (int k = 0; k < n; ++k) {
      const uint32_t tag = ready[k].data.u32;
      if (tag == kInput) {
        Asked asked = ReadAsked(arrivals.size(), count);
        stopping = asked == ASKED_STOP;
        if (asked == ASKED_DUMP) {
          for (int i = 0; i < count; ++i) Drain(sockets[i], i, startOffset, &arrivals);
          const int64_t endOffset = ClockOffset();
          Write(outPath, &arrivals, &events, startOffset, endOffset);
          startOffset = endOffset;
          printf("DUMPED\n");
          fflush(stdout);
        }
        continue;
      }
      const int index = static_cast<int>(tag & 0xFFFFFF);
      switch (tag >> 24) {
        case kUdp:
          Drain(sockets[index], index, startOffset, &arrivals);
          break;
        case kListen:
          AcceptConnection(listeners[index], index, poller);
          break;
        default:
          if (served[index].connection >= 0) ReadConnection(index, &events);
          break;
      }
    }
  }
  for (int i = 0; i < count; ++i) Drain(sockets[i], i, startOffset, &arrivals);
  Write(outPath, &arrivals, &events, startOffset, ClockOffset());
  for (int i = 0; i < count; ++i) {
    if (serving) EndConnection(i);
    close(sockets[i]);
    if (listeners[i] >= 0) close(listeners[i]);
  }
  return 0;
}
