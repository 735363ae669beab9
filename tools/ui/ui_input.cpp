// Commands that inject input and read the pointer and the key states.
#include <stdio.h>
#include <string.h>

#include "ui.h"

namespace {

bool ParseArgs(int argc, char** argv, int first, int count, long long* values) {
  if (argc != first + count) return false;
  for (int i = 0; i < count; ++i)
    if (!ParseNumber(argv[first + i], &values[i])) return false;
  return true;
}

// One keybd_event; the QPC reading right before it is the answer.
void InjectKey(const long long* v) {
  long long before = QpcNow();
  keybd_event(static_cast<BYTE>(v[0]), static_cast<BYTE>(v[1]), static_cast<DWORD>(v[2]),
              static_cast<ULONG_PTR>(v[3]));
  OutRaw("%lld", before);
  OutEnd();
}

// Splits "a:b:c" into exactly `count` numbers.
bool ParseColonList(const char* text, int count, long long* values) {
  const char* p = text;
  for (int i = 0; i < count; ++i) {
    const char* colon = strchr(p, ':');
    size_t length = colon ? static_cast<size_t>(colon - p) : strlen(p);
    char part[32];
    if (length >= sizeof part || (i < count - 1) != (colon != nullptr)) return false;
    memcpy(part, p, length);
    part[length] = 0;
    if (!ParseNumber(part, &values[i])) return false;
    if (colon) p = colon + 1;
  }
  return true;
}

// A schedule of events `interval` QPC ticks apart, starting 20 ms from now.
// Waits for an event's time with short sleeps while more than 2 ms remain (the
// thread's messages pumped), then spins, so that each event leaves on time.
struct Pacer {
  long long start;
  long long interval;
};

Pacer StartPacer(long long intervalMicroseconds) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  Pacer pacer;
  pacer.interval = intervalMicroseconds * frequency.QuadPart / 1000000;
  pacer.start = QpcNow() + frequency.QuadPart / 50;
  return pacer;
}

void WaitForTurn(const Pacer& pacer, long long index, long long ticksPerMs) {
  const long long due = pacer.start + index * pacer.interval;
  for (;;) {
    long long left = due - QpcNow();
    if (left <= 0) return;
    if (left > 2 * ticksPerMs) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      Sleep(1);
    }
  }
}

long long TicksPerMs() {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart / 1000;
}

constexpr long long kMaxSequence = 40000;  // one answer line each fits the answer buffer

// The virtual-desktop coordinate (0..65535) of an absolute mouse_event that
// lands on pixel `p` of a screen `extent` pixels wide (rounded up, so that both
// truncating and rounding conversions give p).
DWORD AbsoluteCoordinate(long long p, int extent) {
  return static_cast<DWORD>((p * 65536 + extent - 1) / extent);
}

}  // namespace

// keyseq <count> <interval_us> <extra> <vk:scan:flags> ...: `count` keybd_event
// calls on a fixed schedule, the i-th with the (i mod n)-th key; one answer line
// per event, the QPC reading right before it.
int CmdKeySeq(int argc, char** argv) {
  static long long keys[256][3];
  long long count, interval, extra;
  if (argc < 5 || argc - 4 > 256 || !ParseNumber(argv[1], &count) ||
      !ParseNumber(argv[2], &interval) || !ParseNumber(argv[3], &extra) || count < 1 ||
      count > kMaxSequence || interval < 0)
    return Fail("usage: keyseq <count 1-%lld> <interval_us> <extra> <vk:scan:flags> ...",
                kMaxSequence);
  const int kinds = argc - 4;
  for (int i = 0; i < kinds; ++i)
    if (!ParseColonList(argv[4 + i], 3, keys[i])) return Fail("bad key %s", argv[4 + i]);
  const long long ticksPerMs = TicksPerMs();
  const Pacer pacer = StartPacer(interval);
  for (long long i = 0; i < count; ++i) {
    const long long* key = keys[i % kinds];
    WaitForTurn(pacer, i, ticksPerMs);
    long long before = QpcNow();
    keybd_event(static_cast<BYTE>(key[0]), static_cast<BYTE>(key[1]), static_cast<DWORD>(key[2]),
                static_cast<ULONG_PTR>(extra));
    OutRaw("%lld", before);
    OutEnd();
  }
  return 0;
}

// moveseq <count> <interval_us> <extra> <x0> <y0> <columns> <step>: `count`
// absolute moves on a fixed schedule, the i-th to the pixel
// (x0 + step * (i mod columns), y0 + step * (i div columns)); one answer line per
// move, the QPC reading right before it.
int CmdMoveSeq(int argc, char** argv) {
  long long v[7];
  if (!ParseArgs(argc, argv, 1, 7, v) || v[0] < 1 || v[0] > kMaxSequence || v[1] < 0 || v[5] < 1)
    return Fail("usage: moveseq <count 1-%lld> <interval_us> <extra> <x0> <y0> <columns> <step>",
                kMaxSequence);
  const long long count = v[0], extra = v[2], x0 = v[3], y0 = v[4], columns = v[5], step = v[6];
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  if (width <= 0 || height <= 0) return Fail("no screen size");
  const long long ticksPerMs = TicksPerMs();
  const Pacer pacer = StartPacer(v[1]);
  for (long long i = 0; i < count; ++i) {
    const DWORD dx = AbsoluteCoordinate(x0 + step * (i % columns), width);
    const DWORD dy = AbsoluteCoordinate(y0 + step * (i / columns), height);
    WaitForTurn(pacer, i, ticksPerMs);
    long long before = QpcNow();
    mouse_event(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, dx, dy, 0, static_cast<ULONG_PTR>(extra));
    OutRaw("%lld", before);
    OutEnd();
  }
  return 0;
}

// key <vk> <scan> <flags> <extra>
int CmdKey(int argc, char** argv) {
  long long v[4];
  if (!ParseArgs(argc, argv, 1, 4, v)) return Fail("usage: key <vk> <scan> <flags> <extra>");
  InjectKey(v);
  return 0;
}

// keys <vk:scan:flags:extra> ...: one answer line per key.
int CmdKeys(int argc, char** argv) {
  static long long parsed[256][4];
  if (argc < 2 || argc - 1 > 256) return Fail("usage: keys <vk:scan:flags:extra> ...");
  for (int i = 1; i < argc; ++i)
    if (!ParseColonList(argv[i], 4, parsed[i - 1])) return Fail("bad key %s", argv[i]);
  for (int i = 1; i < argc; ++i) InjectKey(parsed[i - 1]);
  return 0;
}

// mouse <flags> <dx> <dy> <data> <extra>
int CmdMouse(int argc, char** argv) {
  long long v[5];
  if (!ParseArgs(argc, argv, 1, 5, v)) return Fail("usage: mouse <flags> <dx> <dy> <data> <extra>");
  long long before = QpcNow();
  mouse_event(static_cast<DWORD>(v[0]), static_cast<DWORD>(v[1]), static_cast<DWORD>(v[2]),
              static_cast<DWORD>(v[3]), static_cast<ULONG_PTR>(v[4]));
  OutRaw("%lld", before);
  OutEnd();
  return 0;
}

int CmdCursor(int, char**) {
  POINT point{};
  if (!GetCursorPos(&point)) return Fail("GetCursorPos failed");
  OutRaw("%ld %ld", point.x, point.y);
  OutEnd();
  return 0;
}

int CmdSetCursor(int argc, char** argv) {
  long long v[2];
  if (!ParseArgs(argc, argv, 1, 2, v)) return Fail("usage: setcursor <x> <y>");
  if (!SetCursorPos(static_cast<int>(v[0]), static_cast<int>(v[1]))) return Fail("SetCursorPos failed");
  OutRaw("OK");
  OutEnd();
  return 0;
}

// keystate <vk>: toggled down, from GetKeyState, then GetAsyncKeyState's down bit.
int CmdKeyState(int argc, char** argv) {
  long long v[1];
  if (!ParseArgs(argc, argv, 1, 1, v)) return Fail("usage: keystate <vk>");
  int vk = static_cast<int>(v[0]);
  // A thread reads the desktop's key state only once it has a message queue.
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  SHORT state = GetKeyState(vk);
  SHORT async = GetAsyncKeyState(vk);
  OutRaw("%d %d %d", (state & 1) ? 1 : 0, (state & 0x8000) ? 1 : 0, (async & 0x8000) ? 1 : 0);
  OutEnd();
  return 0;
}

int CmdQpc(int, char**) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  OutRaw("%lld %lld", QpcNow(), static_cast<long long>(frequency.QuadPart));
  OutEnd();
  return 0;
}
