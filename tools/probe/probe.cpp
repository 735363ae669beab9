// probe.exe <outfile> [window]: records every event the low-level keyboard and
// mouse hooks see, one line each, so that tests can check exactly what a program
// injected. With "window" it also shows a window that takes the focus and records
// the key messages that reach it: what a program gets after every hook has passed.
//
//   READY <qpc frequency>                        once both hooks are installed
//   K <qpc> <msg> <vk> <scan> <flags> <extra>
//   M <qpc> <msg> <x> <y> <mouseData> <flags> <extra>
//   W <qpc> <msg> <vk> <lParam>                  a key message of the window
//   DROP <count>                                 events lost to a full ring so far
//   END                                          the last line, on a clean stop
//
// The hooks only copy the event into a fixed ring; a writer thread empties it
// into the file every few milliseconds, so the hooks never wait on the disk.
// The probe stops when its standard input ends (or a line "stop" arrives) or
// when the file <outfile>.stop appears; everything in the ring is written first.
#include <windows.h>

#include <atomic>
#include <stdio.h>
#include <string.h>

namespace {

struct HookEvent {
  char kind;  // 'K', 'M' or 'W'
  LONGLONG qpc;
  UINT msg;
  LONG a, b;  // K: vk, scan; M: x, y; W: vk
  DWORD data;  // M: mouseData; W: lParam
  DWORD flags;
  ULONG_PTR extra;
};

constexpr unsigned RING_SIZE = 1u << 16;  // a power of two
HookEvent ring[RING_SIZE];
std::atomic<unsigned> ringHead{0};  // written by the hook thread only
std::atomic<unsigned> ringTail{0};  // written by the writer thread only
std::atomic<unsigned> dropped{0};
std::atomic<bool> stopping{false};

HANDLE outFile = INVALID_HANDLE_VALUE;
char stopPath[MAX_PATH + 8];
DWORD hookThreadId;

void Push(const HookEvent& event) {
  unsigned head = ringHead.load(std::memory_order_relaxed);
  if (head - ringTail.load(std::memory_order_acquire) >= RING_SIZE) {
    dropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  ring[head & (RING_SIZE - 1)] = event;
  ringHead.store(head + 1, std::memory_order_release);
}

LONGLONG Now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

LRESULT CALLBACK KeyboardHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const KBDLLHOOKSTRUCT* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    HookEvent event{'K', Now(), static_cast<UINT>(wParam), static_cast<LONG>(key->vkCode),
                    static_cast<LONG>(key->scanCode), 0, key->flags, key->dwExtraInfo};
    Push(event);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK MouseHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const MSLLHOOKSTRUCT* mouse = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
    HookEvent event{'M', Now(), static_cast<UINT>(wParam), mouse->pt.x, mouse->pt.y,
                    mouse->mouseData, mouse->flags, mouse->dwExtraInfo};
    Push(event);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Runs on the hooks' thread, so the ring keeps one writer and the lines their order.
LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: {
      HookEvent event{'W', Now(), message, static_cast<LONG>(wParam), 0,
                      static_cast<DWORD>(lParam), 0, 0};
      Push(event);
      return 0;
    }
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

// A visible window with the focus; false when it could not be made.
bool ShowFocusWindow(HINSTANCE self) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = self;
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.lpszClassName = "VelkanProbe";
  if (!RegisterClassA(&windowClass)) return false;
  HWND window = CreateWindowExA(0, windowClass.lpszClassName, windowClass.lpszClassName,
                                WS_OVERLAPPEDWINDOW, 100, 100, 300, 200, nullptr, nullptr, self,
                                nullptr);
  if (window == nullptr) return false;
  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
  SetFocus(window);
  return true;
}

void WriteAll(const char* bytes, size_t length) {
  while (length > 0) {
    DWORD written = 0;
    if (!WriteFile(outFile, bytes, static_cast<DWORD>(length), &written, nullptr) || written == 0)
      return;
    bytes += written;
    length -= written;
  }
}

// Formats and writes what the ring holds; returns when it is empty.
void Drain() {
  static char buffer[1 << 16];
  static unsigned droppedWritten = 0;
  size_t used = 0;
  unsigned tail = ringTail.load(std::memory_order_relaxed);
  unsigned head = ringHead.load(std::memory_order_acquire);
  while (tail != head) {
    const HookEvent& e = ring[tail & (RING_SIZE - 1)];
    if (sizeof buffer - used < 160) {
      WriteAll(buffer, used);
      used = 0;
    }
    int n;
    if (e.kind == 'K')
      n = snprintf(buffer + used, sizeof buffer - used, "K %lld %u %ld %ld %lu %llu\n",
                   static_cast<long long>(e.qpc), e.msg, static_cast<long>(e.a),
                   static_cast<long>(e.b), static_cast<unsigned long>(e.flags),
                   static_cast<unsigned long long>(e.extra));
    else if (e.kind == 'W')
      n = snprintf(buffer + used, sizeof buffer - used, "W %lld %u %ld %lu\n",
                   static_cast<long long>(e.qpc), e.msg, static_cast<long>(e.a),
                   static_cast<unsigned long>(e.data));
    else
      n = snprintf(buffer + used, sizeof buffer - used, "M %lld %u %ld %ld %lu %lu %llu\n",
                   static_cast<long long>(e.qpc), e.msg, static_cast<long>(e.a),
                   static_cast<long>(e.b), static_cast<unsigned long>(e.data),
                   static_cast<unsigned long>(e.flags), static_cast<unsigned long long>(e.extra));
    if (n > 0) used += static_cast<size_t>(n);
    ++tail;
    ringTail.store(tail, std::memory_order_release);
    if (tail == head) head = ringHead.load(std::memory_order_acquire);
  }
  unsigned lost = dropped.load(std::memory_order_relaxed);
  if (lost != droppedWritten) {
    int n = snprintf(buffer + used, sizeof buffer - used, "DROP %u\n", lost);
    if (n > 0) used += static_cast<size_t>(n);
    droppedWritten = lost;
  }
  if (used > 0) WriteAll(buffer, used);
}

DWORD WINAPI WriterThread(void*) {
  while (!stopping.load()) {
    Sleep(5);
    Drain();
    if (GetFileAttributesA(stopPath) != INVALID_FILE_ATTRIBUTES)
      PostThreadMessageA(hookThreadId, WM_QUIT, 0, 0);
  }
  return 0;
}

// Ends the probe when standard input ends or says "stop".
DWORD WINAPI InputThread(void*) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[256];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(input, buffer, sizeof buffer - 1, &got, nullptr) || got == 0) break;
    buffer[got] = 0;
    if (strstr(buffer, "stop")) break;
  }
  PostThreadMessageA(hookThreadId, WM_QUIT, 0, 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool withWindow = argc == 3 && strcmp(argv[2], "window") == 0;
  if (argc != 2 && !withWindow) {
    fprintf(stderr, "usage: probe.exe <outfile> [window]\n");
    return 2;
  }
  snprintf(stopPath, sizeof stopPath, "%s.stop", argv[1]);
  outFile = CreateFileA(argv[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (outFile == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "probe: cannot create %s\n", argv[1]);
    return 3;
  }
  hookThreadId = GetCurrentThreadId();
  // Makes sure this thread has a message queue before anyone posts WM_QUIT to it.
  MSG msg;
  PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);

  HINSTANCE self = GetModuleHandleA(nullptr);
  if (withWindow && !ShowFocusWindow(self)) {
    fprintf(stderr, "probe: no window\n");
    return 5;
  }
  HHOOK keyboard = SetWindowsHookExA(WH_KEYBOARD_LL, KeyboardHook, self, 0);
  HHOOK mouse = SetWindowsHookExA(WH_MOUSE_LL, MouseHook, self, 0);
  if (!keyboard || !mouse) {
    fprintf(stderr, "probe: hooks not installed\n");
    return 4;
  }
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  char ready[64];
  int n = snprintf(ready, sizeof ready, "READY %lld\n", static_cast<long long>(frequency.QuadPart));
  WriteAll(ready, static_cast<size_t>(n));

  HANDLE writer = CreateThread(nullptr, 0, WriterThread, nullptr, 0, nullptr);
  HANDLE reader = CreateThread(nullptr, 0, InputThread, nullptr, 0, nullptr);
  printf("READY\n");
  fflush(stdout);

  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);

  UnhookWindowsHookEx(keyboard);
  UnhookWindowsHookEx(mouse);
  stopping.store(true);
  WaitForSingleObject(writer, 5000);
  Drain();
  WriteAll("END\n", 4);
  CloseHandle(outFile);
  DeleteFileA(stopPath);
  (void)reader;  // may still sit in ReadFile; the process ends it
  return 0;
}
