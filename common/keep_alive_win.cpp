// TCP keep-alive with a timing of the caller's: a peer that has gone silent (no
// FIN, link lost, frozen) ends the connection after about idle + probes x
// interval, and the socket reports FD_CLOSE with an error code.
#include "platform_win.h"

#include <mstcpip.h>  // after winsock2.h

// IPPROTO_TCP; systems without it keep their own count (10 on Windows since Vista).
constexpr int TCP_KEEPCNT_OPTION = 16;

void TurnOnKeepAlive(SOCKET s, unsigned long idleMs, unsigned long intervalMs, unsigned long probes) {
  tcp_keepalive values;
  values.onoff = 1;
  values.keepalivetime = idleMs;
  values.keepaliveinterval = intervalMs;
  DWORD returned = 0;
  WSAIoctl(s, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr, nullptr);
  DWORD count = probes;
  setsockopt(s, IPPROTO_TCP, TCP_KEEPCNT_OPTION, reinterpret_cast<const char*>(&count), sizeof count);
}
