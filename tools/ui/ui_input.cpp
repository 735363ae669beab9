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

}  // namespace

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
  for (int i = 1; i < argc; ++i) {
    char part[4][32];
    int n = 0;
    const char* p = argv[i];
    while (n < 4) {
      const char* colon = strchr(p, ':');
      size_t length = colon ? static_cast<size_t>(colon - p) : strlen(p);
      if (length >= sizeof part[0]) return Fail("bad key %s", argv[i]);
      memcpy(part[n], p, length);
      part[n][length] = 0;
      ++n;
      if (!colon) break;
      p = colon + 1;
    }
    if (n != 4) return Fail("bad key %s", argv[i]);
    for (int k = 0; k < 4; ++k)
      if (!ParseNumber(part[k], &parsed[i - 1][k])) return Fail("bad key %s", argv[i]);
  }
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
