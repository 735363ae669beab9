// wake_split.exe <port> echo|inject|drain|calls|reader [<sender width> <sender height>]: reads UDP datagrams the way VelkanR's
// receive worker does, on a thread at time-critical priority, to split the
// end-to-end time under Wine into its parts.
//
//   echo    one blocking recvfrom at a time; each datagram is answered with the
//           QueryPerformanceCounter reading taken the moment its read returned
//           (8 bytes, little-endian): the time to reach a blocked reader.
//   inject  the same, and a 3-byte KeyRecord is injected with keybd_event first,
//           as the worker injects it (extra information 249), for the probe.
//   drain   the socket is made non-blocking after the first datagram, as the
//           worker's is while a move waits, and every read is timed: the cost
//           of one read when datagrams wait. No answers until the end.
//   reader  the bare reader beside which VelkanR is judged: keys and buttons
//           injected in order, absolute moves scaled from the sender's screen
//           (the extra arguments) and merged while further datagrams wait, as
//           VelkanR's worker does, but no window, tray, sound or other thread.
//           No answers.
//   calls   times, with nothing queued, the calls the worker makes around its
//           reads (switching the socket's blocking mode, a read that finds
//           nothing, asking for the queued bytes, the screen size), prints one
//           line "<call> <microseconds per call>" each, and ends.
//
// Three zero bytes end the program; in drain mode they are answered with six
// 64-bit numbers: datagrams read, ticks inside those reads, reads that found
// nothing, ticks inside those, the reading at the first and at the last datagram.
// The receive buffer is VelkanR's (4 MB). Prints READY once the port is bound.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

enum Mode { ECHO, INJECT, DRAIN, CALLS, READER };

SOCKET input = INVALID_SOCKET;
Mode mode = ECHO;
int senderWidth = 1280;
int senderHeight = 1024;

LONGLONG Now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

bool IsBye(const unsigned char* data, int length) {
  return length == 3 && data[0] == 0 && data[1] == 0 && data[2] == 0;
}

void Answer(const void* bytes, int length, const sockaddr_in& to) {
  sendto(input, static_cast<const char*>(bytes), length, 0, reinterpret_cast<const sockaddr*>(&to),
         sizeof to);
}

void InjectKeyRecord(const unsigned char* data) {
  DWORD flags = (data[0] & 0x20 ? KEYEVENTF_EXTENDEDKEY : 0) | (data[0] & 0x40 ? KEYEVENTF_KEYUP : 0);
  keybd_event(data[1], data[2], flags, 249);
}

// The reader mode's pending move, in the sender's pixels: the reader thread's alone
// (mode and the sender's size are set before it starts).
bool movePending;
int pendingX;
int pendingY;
int pendingMoves;

void FlushMove() {
  if (!movePending) return;
  movePending = false;
  pendingMoves = 0;
  int cx = GetSystemMetrics(SM_CXSCREEN);
  int cy = GetSystemMetrics(SM_CYSCREEN);
  long long px = static_cast<long long>(pendingX) * cx / senderWidth;
  long long py = static_cast<long long>(pendingY) * cy / senderHeight;
  DWORD nx = px == cx - 1 ? 65535 : static_cast<DWORD>(px * 65536 / cx);
  DWORD ny = py == cy - 1 ? 65535 : static_cast<DWORD>(py * 65536 / cy);
  mouse_event(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE, nx, ny, 0, 249);
}

void SetNonBlocking(bool on) {
  static bool current;
  if (current == on) return;
  u_long value = on ? 1 : 0;
  ioctlsocket(input, FIONBIO, &value);
  current = on;
}

DWORD BareReader() {
  static const DWORD buttons[] = {0, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 0,
                                  MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, 0,
                                  MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, 0};
  for (;;) {
    unsigned char data[6];
    SetNonBlocking(movePending);
    int length = recv(input, reinterpret_cast<char*>(data), sizeof data, 0);
    if (length == SOCKET_ERROR) {
      if (movePending && WSAGetLastError() == WSAEWOULDBLOCK) {
        FlushMove();
        continue;
      }
      return 1;
    }
    if (IsBye(data, length)) return 0;
    if (length == 5 && (data[0] & 0x80)) {
      int code = data[0] & 0x0F;
      short x = static_cast<short>(data[1] | data[2] << 8);
      short y = static_cast<short>(data[3] | data[4] << 8);
      if (code == 0) {
        pendingX = x;
        pendingY = y;
        movePending = true;
        if (++pendingMoves >= 64) FlushMove();
        continue;
      }
      FlushMove();
      if (code == 10) {
        mouse_event(MOUSEEVENTF_WHEEL, 0, 0, static_cast<DWORD>(y), 249);
      } else if (code < 10 && buttons[code] != 0) {
        mouse_event(buttons[code], 0, 0, 0, 249);
      }
      continue;
    }
    FlushMove();
    if (length == 3 && !(data[0] & 0x80) && data[1] != 0 && data[2] != 0) InjectKeyRecord(data);
  }
}

DWORD WINAPI Reader(LPVOID) {
  if (mode == READER) return BareReader();
  long long figures[6] = {0, 0, 0, 0, 0, 0};
  bool nonBlocking = false;
  for (;;) {
    unsigned char data[6];
    sockaddr_in from;
    int fromLength = sizeof from;
    LONGLONG before = Now();
    int length = recvfrom(input, reinterpret_cast<char*>(data), sizeof data, 0,
                          reinterpret_cast<sockaddr*>(&from), &fromLength);
    LONGLONG after = Now();
    if (length == SOCKET_ERROR) {
      if (mode == DRAIN && WSAGetLastError() == WSAEWOULDBLOCK) {
        figures[2] += 1;
        figures[3] += after - before;
        continue;
      }
      return 1;
    }
    if (IsBye(data, length)) {
      if (mode == DRAIN) Answer(figures, sizeof figures, from);
      return 0;
    }
    if (mode == DRAIN) {
      if (figures[0] == 0) {
        figures[4] = after;
      } else {
        figures[1] += after - before;  // the first read waited; it is not counted
      }
      figures[0] += 1;
      figures[5] = after;
      if (!nonBlocking) {
        u_long on = 1;
        ioctlsocket(input, FIONBIO, &on);
        nonBlocking = true;
      }
      continue;
    }
    if (mode == INJECT && length == 3 && !(data[0] & 0x80) && data[1] != 0 && data[2] != 0) {
      InjectKeyRecord(data);
    }
    Answer(&after, sizeof after, from);
  }
}

double MicrosecondsPerCall(LONGLONG ticks, int calls) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(ticks) * 1e6 / static_cast<double>(frequency.QuadPart) / calls;
}

void TimeCalls() {
  constexpr int CALLS = 2000;
  LONGLONG start = Now();
  for (int i = 0; i < CALLS; ++i) {
    u_long on = static_cast<u_long>(i & 1);
    ioctlsocket(input, FIONBIO, &on);
  }
  printf("FIONBIO %.2f\n", MicrosecondsPerCall(Now() - start, CALLS));
  u_long on = 1;
  ioctlsocket(input, FIONBIO, &on);
  start = Now();
  for (int i = 0; i < CALLS; ++i) {
    char data[6];
    sockaddr_in from;
    int fromLength = sizeof from;
    recvfrom(input, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
  }
  printf("empty-recvfrom %.2f\n", MicrosecondsPerCall(Now() - start, CALLS));
  start = Now();
  for (int i = 0; i < CALLS; ++i) {
    u_long queued = 0;
    ioctlsocket(input, FIONREAD, &queued);
  }
  printf("FIONREAD %.2f\n", MicrosecondsPerCall(Now() - start, CALLS));
  start = Now();
  volatile int sum = 0;
  for (int i = 0; i < CALLS; ++i) sum = sum + GetSystemMetrics(SM_CXSCREEN) + GetSystemMetrics(SM_CYSCREEN);
  printf("screen-size %.2f\n", MicrosecondsPerCall(Now() - start, CALLS));
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    fprintf(stderr, "usage: wake_split.exe <port> echo|inject|drain|calls|reader [<width> <height>]\n");
    return 2;
  }
  if (argc == 5) {
    senderWidth = atoi(argv[3]);
    senderHeight = atoi(argv[4]);
    if (senderWidth <= 0 || senderHeight <= 0) return 2;
  }
  if (strcmp(argv[2], "inject") == 0) mode = INJECT;
  if (strcmp(argv[2], "drain") == 0) mode = DRAIN;
  if (strcmp(argv[2], "calls") == 0) mode = CALLS;
  if (strcmp(argv[2], "reader") == 0) mode = READER;
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 0), &wsa) != 0) return 3;
  input = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  int size = 4 * 1024 * 1024;
  setsockopt(input, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size);
  sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(atoi(argv[1])));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (input == INVALID_SOCKET ||
      bind(input, reinterpret_cast<sockaddr*>(&address), sizeof address) == SOCKET_ERROR) {
    fprintf(stderr, "wake_split: cannot bind UDP %s\n", argv[1]);
    return 4;
  }
  if (mode == CALLS) {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    TimeCalls();
    closesocket(input);
    WSACleanup();
    return 0;
  }
  HANDLE reader = CreateThread(nullptr, 0, Reader, nullptr, CREATE_SUSPENDED, nullptr);
  if (reader == nullptr) return 5;
  SetThreadPriority(reader, THREAD_PRIORITY_TIME_CRITICAL);
  ResumeThread(reader);
  printf("READY\n");
  fflush(stdout);
  WaitForSingleObject(reader, INFINITE);
  closesocket(input);
  WSACleanup();
  return 0;
}
