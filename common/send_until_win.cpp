// Sending a record until the socket takes it.
#include "platform_win.h"

constexpr int SEND_ATTEMPTS = 5;
constexpr LONGLONG PAUSE_100NS = -10000;  // 1 ms, relative
constexpr DWORD HIGH_RESOLUTION_TIMER = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION

// Only a full buffer is worth a pause: it empties by itself. Every other error
// (a peer whose port answered an earlier datagram with port-unreachable, an
// unreachable host or network, a reset or closed socket) says nobody takes the
// record, and each pause would delay every other remote PC on the same thread.
static bool WorthRetrying(int error) { return error == WSAEWOULDBLOCK || error == WSAENOBUFS; }

using CreateTimerEx = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD);

// A high-resolution waitable timer, or null where the system has none (before
// Windows 10 1803 the flag is refused). Sleep(1) lasts a whole timer tick,
// about 15.6 ms for a program without a visible window; this timer does not.
static HANDLE CreatePauseTimer() {
  const HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return nullptr;
  const auto create = reinterpret_cast<CreateTimerEx>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel, "CreateWaitableTimerExW")));
  if (create == nullptr) return nullptr;
  return create(nullptr, nullptr, HIGH_RESOLUTION_TIMER, TIMER_ALL_ACCESS);
}

// Pauses 1 ms on the timer, made at the first pause; Sleep(1) without one.
static void PauseOneMillisecond(HANDLE* timer, bool* timerTried) {
  if (!*timerTried) {
    *timerTried = true;
    *timer = CreatePauseTimer();
  }
  if (*timer != nullptr) {
    LARGE_INTEGER due;
    due.QuadPart = PAUSE_100NS;
    if (SetWaitableTimer(*timer, &due, 0, nullptr, nullptr, FALSE) &&
        WaitForSingleObject(*timer, INFINITE) == WAIT_OBJECT_0) {
      return;
    }
  }
  Sleep(1);
}

bool SendUntilAccepted(SOCKET s, const void* bytes, int length, int flags) {
  // Made at the first pause only, and per call, so that no two threads share it.
  HANDLE timer = nullptr;
  bool timerTried = false;
  bool accepted = false;
  for (int attempt = 0; attempt < SEND_ATTEMPTS; ++attempt) {
    const int sent = send(s, static_cast<const char*>(bytes), length, flags);
    if (sent > 0) {
      accepted = true;
      break;
    }
    if (sent == SOCKET_ERROR && !WorthRetrying(WSAGetLastError())) break;
    PauseOneMillisecond(&timer, &timerTried);
  }
  if (timer != nullptr) CloseHandle(timer);
  return accepted;
}
