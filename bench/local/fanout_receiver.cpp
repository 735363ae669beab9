// fanout_receiver: stands in for the UDP side of many remote PCs at once and
// stamps every datagram as it arrives, for the fan-out benchmark of Velkan.
//
//   fanout_receiver <port> <out file> <ip> [<ip> ...]
//
// Binds <ip>:<port> for each address, prints "READY" once all are bound, and
// records until its standard input ends or says "stop"; a line "count" on it
// is answered with "COUNT <datagrams so far>". Then it writes one line per
// datagram (its first 40 bytes) to <out file>:
//
//   <index of the address> <kernel arrival ns> <read ns> <bytes in hex>
//
// Both times are CLOCK_MONOTONIC_RAW (the clock of QueryPerformanceCounter
// under Wine). The kernel's arrival stamp (SO_TIMESTAMPNS) is taken on the
// real-time clock and moved onto the raw one with the offset between the two
// clocks, read at the start and at the end (the last line says "OFFSET <start
// ns> <end ns>"); it does not include the time this reader takes to wake up.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <vector>

namespace {

constexpr int kMaxAddresses = 64;
constexpr int kKeptBytes = 40;
constexpr int kReceiveBuffer = 8 * 1024 * 1024;

struct Arrival {
  int address;
  int64_t kernelNs;  // on the raw clock
  int64_t readNs;
  int length;
  unsigned char bytes[kKeptBytes];
};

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

int OpenReceiver(const char* ip, int port) {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  if (s < 0) return -1;
  int on = 1;
  int size = kReceiveBuffer;
  setsockopt(s, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  setsockopt(s, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, ip, &address.sin_addr) != 1 ||
      bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// Reads every datagram waiting on `s`.
void Drain(int s, int index, int64_t offset, std::vector<Arrival>* out) {
  for (;;) {
    unsigned char data[64];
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
    arrival.readNs = ClockNs(CLOCK_MONOTONIC_RAW);
    arrival.kernelNs = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS &&
          c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
        timespec stamp;
        memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
        arrival.kernelNs = static_cast<int64_t>(stamp.tv_sec) * 1000000000 + stamp.tv_nsec - offset;
      }
    }
    arrival.length = static_cast<int>(n);
    memcpy(arrival.bytes, data, static_cast<size_t>(n) < sizeof arrival.bytes ? static_cast<size_t>(n) : sizeof arrival.bytes);
    out->push_back(arrival);
  }
}

// Handles what came on standard input; true when the recording is to end.
bool StopAsked(size_t arrivals) {
  char line[256];
  ssize_t n = read(0, line, sizeof line - 1);
  if (n <= 0) return true;
  line[n] = 0;
  if (strstr(line, "count")) {
    printf("COUNT %zu\n", arrivals);
    fflush(stdout);
  }
  return strstr(line, "stop") != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc - 3 > kMaxAddresses) {
    fprintf(stderr, "usage: fanout_receiver <port> <out file> <ip> [<ip> ...] (at most %d)\n", kMaxAddresses);
    return 2;
  }
  const int port = atoi(argv[1]);
  const int count = argc - 3;
  int sockets[kMaxAddresses];
  int poller = epoll_create1(0);
  if (poller < 0) return 3;
  for (int i = 0; i < count; ++i) {
    sockets[i] = OpenReceiver(argv[3 + i], port);
    if (sockets[i] < 0) {
      fprintf(stderr, "cannot bind %s:%d: %s\n", argv[3 + i], port, strerror(errno));
      return 4;
    }
    epoll_event watch{};
    watch.events = EPOLLIN;
    watch.data.u32 = static_cast<uint32_t>(i);
    epoll_ctl(poller, EPOLL_CTL_ADD, sockets[i], &watch);
  }
  epoll_event input{};
  input.events = EPOLLIN;
  input.data.u32 = static_cast<uint32_t>(kMaxAddresses);
  epoll_ctl(poller, EPOLL_CTL_ADD, 0, &input);

  std::vector<Arrival> arrivals;
  arrivals.reserve(1 << 20);
  const int64_t startOffset = ClockOffset();
  printf("READY\n");
  fflush(stdout);
  bool stopping = false;
  while (!stopping) {
    epoll_event ready[kMaxAddresses + 1];
    int n = epoll_wait(poller, ready, kMaxAddresses + 1, -1);
    if (n < 0 && errno != EINTR) break;
    for (int k = 0; k < n; ++k) {
      uint32_t index = ready[k].data.u32;
      if (index == kMaxAddresses) {
        stopping = StopAsked(arrivals.size());
      } else {
        Drain(sockets[index], static_cast<int>(index), startOffset, &arrivals);
      }
    }
  }
  for (int i = 0; i < count; ++i) Drain(sockets[i], i, startOffset, &arrivals);
  const int64_t endOffset = ClockOffset();

  FILE* out = fopen(argv[2], "w");
  if (!out) return 5;
  for (const Arrival& a : arrivals) {
    fprintf(out, "%d %lld %lld ", a.address, static_cast<long long>(a.kernelNs), static_cast<long long>(a.readNs));
    for (int b = 0; b < a.length && b < kKeptBytes; ++b) fprintf(out, "%02x", a.bytes[b]);
    fputc('\n', out);
  }
  fprintf(out, "OFFSET %lld %lld\n", static_cast<long long>(startOffset), static_cast<long long>(endOffset));
  fclose(out);
  for (int i = 0; i < count; ++i) close(sockets[i]);
  return 0;
}
