// forward_split.exe: ways of handing a hooked event on to its datagrams, each
// with time stamps, to split the time from a low-level hook to the datagram on
// the wire under Wine.
//
//   forward_split.exe <first ip> <count> <port> <mode>
//
// Like Velkan it holds both low-level hooks on a thread of their own at
// time-critical priority, and sends one datagram per remote PC to <count>
// addresses from <first ip> up (last byte counting), each over a connected UDP
// socket. Unless the mode says otherwise the hook posts every event to a hidden
// window of the main thread, whose procedure sends. The modes differ in one
// thing each:
//
//   posted   the sockets are asynchronously selected for FD_WRITE | FD_CLOSE
//            to the window, as Velkan's UDP links are;
//   merge    as posted, but a move is not sent while a newer move waits in
//            the window's queue (only the newest of the waiting moves goes);
//   plain    the sockets are left blocking, without asynchronous selection;
//   inhook   plain sockets, and the hook procedure sends itself (no post);
//   wake     plain sockets; the hook procedure hands the event to a sender
//            thread of its own through WaitOnAddress (no window message), as
//            Velkan's hook library hands it to Velkan's sender thread;
//   poolK    plain sockets shared out among K sender threads (K = 2..16),
//            woken through WaitOnAddress; the window procedure waits until
//            all K have sent the record before it takes the next message;
//   calls    no hooks: times single calls in a loop and prints a line
//            "CALL <name> <microseconds per call>" for each, then ends.
//
// Each datagram (32 bytes, little-endian) carries the stamps of its event:
//   0 'V', 1 'K' or 'M', 2 vk or x (16 bits), 4 up or y (16 bits), 6 address
//   index (16 bits), 8 QPC in the hook, 16 QPC when the window procedure (wake:
//   the sender thread; inhook: the hook) took the event, 24 QPC right before
//   this datagram's send.
// Events carrying extra information 0 only. Prints READY when hooked; a
// WM_CLOSE to its window (class "ForwardSplit") ends it, printing how many
// socket notifications the window received ("NOTIFY <n>").
// WaitOnAddress and WakeByAddressAll, of Windows 8 and Wine.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0602
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr UINT MSG_SOCKET = WM_USER + 2;
constexpr UINT MSG_KEY = WM_USER + 151;
constexpr UINT MSG_MOUSE = WM_USER + 152;
constexpr int kMaxPeers = 64;

enum Mode { MODE_POSTED, MODE_MERGE, MODE_PLAIN, MODE_IN_HOOK, MODE_WAKE, MODE_POOL, MODE_CALLS };

Mode mode;
HWND window;
SOCKET links[kMaxPeers];
int linkCount;
long long notifications;

struct Stamped {
  char kind;
  uint16_t a, b;
  long long hookQpc;
};

// Written by the hook thread, read by the window procedure: the stamp of the
// event each message belongs to, in a ring indexed by the message's sequence.
constexpr unsigned kRing = 1u << 16;
Stamped ring[kRing];
volatile LONG ringHead;

long long Qpc() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Put64(uint8_t* p, long long v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(static_cast<unsigned long long>(v) >> (8 * i));
}

void BuildRecord(uint8_t* record, const Stamped& event, long long procQpc) {
  memset(record, 0, 32);
  record[0] = 'V';
  record[1] = static_cast<uint8_t>(event.kind);
  Put16(record + 2, event.a);
  Put16(record + 4, event.b);
  Put64(record + 8, event.hookQpc);
  Put64(record + 16, procQpc);
}

// Sends the record to the links first, first + step, ... (each with its own
// address index and send stamp).
void SendShare(uint8_t* record, int first, int step) {
  for (int i = first; i < linkCount; i += step) {
    Put16(record + 6, static_cast<uint16_t>(i));
    Put64(record + 24, Qpc());
    // The bounded retries of the programs' own sends.
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (send(links[i], reinterpret_cast<const char*>(record), 32, 0) > 0) break;
      Sleep(1);
    }
  }
}

// The sender pool: the window procedure publishes a record and a new round
// number; each sender sends its share and counts itself done.
int poolSize;
uint8_t poolRecord[32];
volatile LONG poolRound;
volatile LONG poolDone;

DWORD WINAPI PoolSender(void* parameter) {
  const int share = static_cast<int>(reinterpret_cast<intptr_t>(parameter));
  LONG seen = 0;
  for (;;) {
    while (poolRound == seen) {
      LONG expected = seen;
      WaitOnAddress(&poolRound, &expected, sizeof expected, INFINITE);
    }
    seen = poolRound;
    uint8_t record[32];
    memcpy(record, poolRecord, sizeof record);
    SendShare(record, share, poolSize);
    if (InterlockedIncrement(&poolDone) == poolSize) WakeByAddressAll(const_cast<LONG*>(&poolDone));
  }
}

void SendAll(const Stamped& event, long long procQpc) {
  uint8_t record[32];
  BuildRecord(record, event, procQpc);
  if (mode != MODE_POOL) {
    SendShare(record, 0, 1);
    return;
  }
  memcpy(poolRecord, record, sizeof record);
  poolDone = 0;
  InterlockedIncrement(&poolRound);
  WakeByAddressAll(const_cast<LONG*>(&poolRound));
  for (;;) {
    LONG done = poolDone;
    if (done == poolSize) break;
    WaitOnAddress(&poolDone, &done, sizeof done, INFINITE);
  }
}

void Deliver(const Stamped& event, UINT message) {
  if (mode == MODE_IN_HOOK) {
    SendAll(event, event.hookQpc);
    return;
  }
  LONG index = ringHead;
  ring[static_cast<unsigned>(index) & (kRing - 1)] = event;
  InterlockedIncrement(&ringHead);
  if (mode == MODE_WAKE) {
    WakeByAddressSingle(const_cast<LONG*>(&ringHead));
    return;
  }
  PostMessageA(window, message, static_cast<WPARAM>(index), 0);
}

// The wake mode's sender: every event the hook has put into the ring, in order.
DWORD WINAPI WakeSender(void*) {
  LONG taken = 0;
  for (;;) {
    while (ringHead == taken) {
      LONG expected = taken;
      WaitOnAddress(&ringHead, &expected, sizeof expected, INFINITE);
    }
    long long procQpc = Qpc();
    SendAll(ring[static_cast<unsigned>(taken) & (kRing - 1)], procQpc);
    ++taken;
  }
}

LRESULT CALLBACK KeyboardProc(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const KBDLLHOOKSTRUCT* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    if (info->dwExtraInfo == 0) {
      Stamped event{'K', static_cast<uint16_t>(info->vkCode),
                    static_cast<uint16_t>((info->flags & LLKHF_UP) ? 1 : 0), Qpc()};
      Deliver(event, MSG_KEY);
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK MouseProc(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION && wParam == WM_MOUSEMOVE) {
    const MSLLHOOKSTRUCT* info = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
    if (info->dwExtraInfo == 0) {
      Stamped event{'M', static_cast<uint16_t>(info->pt.x), static_cast<uint16_t>(info->pt.y), Qpc()};
      Deliver(event, MSG_MOUSE);
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

HANDLE hookReady;

DWORD WINAPI HookThread(void*) {
  MSG message;
  PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  HHOOK keyboard = SetWindowsHookExA(WH_KEYBOARD_LL, KeyboardProc, GetModuleHandleA(nullptr), 0);
  HHOOK mouse = SetWindowsHookExA(WH_MOUSE_LL, MouseProc, GetModuleHandleA(nullptr), 0);
  SetEvent(hookReady);
  if (!keyboard || !mouse) return 1;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
  }
  UnhookWindowsHookEx(mouse);
  UnhookWindowsHookEx(keyboard);
  return 0;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case MSG_KEY:
    case MSG_MOUSE: {
      long long procQpc = Qpc();
      MSG newer;
      // Only moves are hooked here, so a waiting mouse message is a newer move.
      if (mode == MODE_MERGE && message == MSG_MOUSE &&
          PeekMessageA(&newer, hwnd, MSG_MOUSE, MSG_MOUSE, PM_NOREMOVE | PM_NOYIELD))
        return 0;
      SendAll(ring[static_cast<unsigned>(wParam) & (kRing - 1)], procQpc);
      return 0;
    }
    case MSG_SOCKET:
      ++notifications;
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

int OpenLinks(const char* firstIp, int count, int port) {
  in_addr first;
  if (inet_pton(AF_INET, firstIp, &first) != 1) return 1;
  for (int i = 0; i < count; ++i) {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return 2;
    sockaddr_in target = {};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<u_short>(port));
    target.sin_addr.s_addr = htonl(ntohl(first.s_addr) + static_cast<u_long>(i));
    if ((mode == MODE_POSTED || mode == MODE_MERGE) && WSAAsyncSelect(s, window, MSG_SOCKET, FD_WRITE | FD_CLOSE) != 0) return 3;
    if (connect(s, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0 &&
        WSAGetLastError() != WSAEWOULDBLOCK)
      return 4;
    links[i] = s;
    linkCount = i + 1;
  }
  return 0;
}

// What one call costs under Wine: a send on a plain connected UDP socket, on
// one selected to the window as Velkan's are and a sendto on an unconnected
// one, a bare server round trip (a wait that times out at once), and a posted
// message taken back off the queue.
void TimeCalls() {
  constexpr int kLoops = 5000;
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  auto report = [&](const char* name, long long ticks) {
    printf("CALL %s %.2f\n", name, ticks * 1e6 / frequency.QuadPart / kLoops);
  };
  uint8_t record[32] = {'V', 'C'};
  SOCKET selected = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in target = {};
  int length = sizeof target;
  getpeername(links[0], reinterpret_cast<sockaddr*>(&target), &length);
  WSAAsyncSelect(selected, window, MSG_SOCKET, FD_WRITE | FD_CLOSE);
  connect(selected, reinterpret_cast<const sockaddr*>(&target), sizeof target);
  SOCKET unconnected = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  for (int round = 0; round < 2; ++round) {  // the first round warms up
    long long start = Qpc();
    for (int i = 0; i < kLoops; ++i) send(links[0], reinterpret_cast<const char*>(record), 32, 0);
    if (round) report("send-plain", Qpc() - start);
    start = Qpc();
    for (int i = 0; i < kLoops; ++i) send(selected, reinterpret_cast<const char*>(record), 32, 0);
    if (round) report("send-selected", Qpc() - start);
    start = Qpc();
    for (int i = 0; i < kLoops; ++i)
      sendto(unconnected, reinterpret_cast<const char*>(record), 32, 0, reinterpret_cast<const sockaddr*>(&target),
             sizeof target);
    if (round) report("sendto-unconnected", Qpc() - start);
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    start = Qpc();
    for (int i = 0; i < kLoops; ++i) WaitForSingleObject(never, 0);
    if (round) report("server-round-trip", Qpc() - start);
    CloseHandle(never);
    start = Qpc();
    for (int i = 0; i < kLoops; ++i) {
      MSG message;
      PostMessageA(window, WM_USER + 500, 0, 0);
      PeekMessageA(&message, window, WM_USER + 500, WM_USER + 500, PM_REMOVE);
    }
    if (round) report("post-and-take", Qpc() - start);
  }
  closesocket(unconnected);
  closesocket(selected);
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: forward_split.exe <first ip> <count> <port> posted|merge|plain|inhook|wake|pool<K>|calls\n");
    return 2;
  }
  int count = atoi(argv[2]);
  int port = atoi(argv[3]);
  if (strcmp(argv[4], "posted") == 0) {
    mode = MODE_POSTED;
  } else if (strcmp(argv[4], "merge") == 0) {
    mode = MODE_MERGE;
  } else if (strcmp(argv[4], "plain") == 0) {
    mode = MODE_PLAIN;
  } else if (strcmp(argv[4], "inhook") == 0) {
    mode = MODE_IN_HOOK;
  } else if (strcmp(argv[4], "wake") == 0) {
    mode = MODE_WAKE;
  } else if (strcmp(argv[4], "calls") == 0) {
    mode = MODE_CALLS;
  } else if (strncmp(argv[4], "pool", 4) == 0) {
    mode = MODE_POOL;
    poolSize = atoi(argv[4] + 4);
  } else {
    return 2;
  }
  if (mode == MODE_POOL && (poolSize < 2 || poolSize > 16)) return 2;
  if (count < 1 || count > kMaxPeers) return 2;
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 0), &data) != 0) return 3;
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "ForwardSplit";
  if (!RegisterClassA(&windowClass)) return 4;
  window = CreateWindowExA(0, "ForwardSplit", "ForwardSplit", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
  if (!window) return 5;
  int failed = OpenLinks(argv[1], count, port);
  if (failed) {
    fprintf(stderr, "links failed at step %d (%d)\n", failed, WSAGetLastError());
    return 6;
  }
  if (mode == MODE_CALLS) {
    TimeCalls();
    return 0;
  }
  if (mode == MODE_WAKE && !CreateThread(nullptr, 0, WakeSender, nullptr, 0, nullptr)) return 7;
  for (int k = 0; k < poolSize; ++k)
    if (!CreateThread(nullptr, 0, PoolSender, reinterpret_cast<void*>(static_cast<intptr_t>(k)), 0, nullptr))
      return 7;
  hookReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD hookThreadId = 0;
  HANDLE hook = CreateThread(nullptr, 0, HookThread, nullptr, 0, &hookThreadId);
  if (!hook || WaitForSingleObject(hookReady, 5000) != WAIT_OBJECT_0) return 7;
  printf("READY\n");
  fflush(stdout);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  PostThreadMessageA(hookThreadId, WM_QUIT, 0, 0);
  WaitForSingleObject(hook, 2000);
  printf("NOTIFY %lld\n", notifications);
  fflush(stdout);
  for (int i = 0; i < linkCount; ++i) closesocket(links[i]);
  WSACleanup();
  return 0;
}
