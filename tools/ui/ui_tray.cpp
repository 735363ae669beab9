// tray: a stand-in for the shell's notification area. A hidden top-most window of
// class Shell_TrayWnd, made before the program under test starts, is the one the
// program's Shell_NotifyIcon reaches; it records every call and answers TRUE.
// It keeps the latest MAX_RECORDS calls, numbered from 0 on, and the icons as
// the calls have left them, however many calls there were.
// "traylog [<from>]" prints how many calls came and the first still kept, then
// the calls kept from call <from> on, so a reader that fell behind knows what
// it missed; "trayicons" the icons shown, each as the last call that changed it
// with the tip and icon it still has; "traydump <n>" the raw bytes of call n.
// "tray relay" also hands every call on to the shell's own notification area (a
// Wine desktop with a taskbar), so the icons still show there.
// "tray refuse <n>" (after "relay" when both) answers FALSE to the next n adds,
// as the shell does before the taskbar is ready; like the shell, it also
// answers FALSE to a modify or delete of an icon it does not show.
//
// What Wine 8's shell sends as the WM_COPYDATA of one call, as seen in dumps of
// its bytes: dwData = the NIM_ code, wParam = the owner's window, and the data
//   0 owner window (32 bits)   4 uID   8 uFlags   12 uCallbackMessage
//   16 tooltip, 128 UTF-16 units
//   280 balloon text, 256 UTF-16 units   796 balloon title, 64 units   924 balloon flags
//   0x3b0 icon width, height, planes, bits per pixel (32 bits each)
//   0x3c0 the icon's 1-bit mask rows, then its colour rows (BGRA for 32 bits)
#include <stdio.h>
#include <string.h>

#include "ui.h"

#include <shellapi.h>

namespace {

constexpr int MAX_RECORDS = 512;
constexpr DWORD MAX_BYTES = 16384;
constexpr DWORD TIP_OFFSET = 16;
constexpr DWORD TIP_UNITS = 128;
constexpr DWORD INFO_OFFSET = 280;
constexpr DWORD INFO_UNITS = 256;
constexpr DWORD INFO_TITLE_OFFSET = 796;
constexpr DWORD INFO_TITLE_UNITS = 64;
constexpr DWORD INFO_FLAGS_OFFSET = 924;
constexpr DWORD ICON_HEADER_OFFSET = 0x3b0;
constexpr DWORD ICON_BITS_OFFSET = 0x3c0;

struct TrayCall {
  LONG seq;         // the call's number
  long long qpc;
  DWORD op;         // NIM_ADD, NIM_MODIFY, NIM_DELETE, ...
  ULONG_PTR from;   // the wParam: the owner's window
  DWORD size;       // bytes the call carried
  LRESULT answer;   // what the caller's Shell_NotifyIcon was told
  BYTE bytes[MAX_BYTES];
};

constexpr int MAX_SHOWN = 64;

// Call n is in calls[n % MAX_RECORDS] while n >= callCount - MAX_RECORDS; the
// icons shown are iconStates[0..iconCount). Written by the tray thread under
// callLock, read by the command thread under it.
TrayCall calls[MAX_RECORDS];
LONG callCount = 0;
TrayCall iconStates[MAX_SHOWN];
int iconCount = 0;
CRITICAL_SECTION callLock;
// The call being answered (the tray thread only): copied into its slot once
// the caller is released, as that slot may be being read until then.
TrayCall incoming;
// Set from a call's answer until its record shows: whoever has seen the caller
// go on finds the record once this is clear.
volatile LONG answeredUnrecorded = 0;
HWND trayWindow = nullptr;
HANDLE trayReady = nullptr;
DWORD trayError = 0;
bool relay = false;
// Adds still to refuse: set by the command thread, counted down by the tray thread.
volatile LONG refuseAdds = 0;

// The icons the stand-in answers for, by owner and uID (the tray thread only).
struct IconKey {
  DWORD owner, uid;
};
IconKey shown[MAX_SHOWN];
int shownCount = 0;

int FindShown(IconKey key) {
  for (int i = 0; i < shownCount; ++i)
    if (shown[i].owner == key.owner && shown[i].uid == key.uid) return i;
  return -1;
}

// The stand-in's own answer to a call, keeping its list of shown icons.
LRESULT Answer(DWORD op, const COPYDATASTRUCT* data) {
  IconKey key{0, 0};
  if (data->lpData && data->cbData >= 8) {
    memcpy(&key.owner, data->lpData, 4);
    memcpy(&key.uid, static_cast<const BYTE*>(data->lpData) + 4, 4);
  }
  int at = FindShown(key);
  switch (op) {
    case NIM_ADD:
      if (InterlockedCompareExchange(&refuseAdds, 0, 0) > 0) {
        InterlockedDecrement(&refuseAdds);
        return FALSE;
      }
      if (at < 0 && shownCount < MAX_SHOWN) shown[shownCount++] = key;
      return TRUE;
    case NIM_MODIFY:
      return at >= 0;
    case NIM_DELETE:
      if (at < 0) return FALSE;
      shown[at] = shown[--shownCount];
      return TRUE;
    default:
      return TRUE;
  }
}

// The icons as the shell shows them once `call` is answered (the lock held): an
// add that is taken shows its icon, a modify that is taken changes what it
// carries (NIF_ICON, NIF_TIP) and keeps the rest, a delete that is taken ends it.
void KeepIconState(const TrayCall& call) {
  if (!call.answer || call.size < 8) return;
  DWORD owner, uid;
  memcpy(&owner, call.bytes, 4);
  memcpy(&uid, call.bytes + 4, 4);
  int at = -1;
  for (int i = 0; i < iconCount; ++i) {
    DWORD stateOwner, stateUid;
    memcpy(&stateOwner, iconStates[i].bytes, 4);
    memcpy(&stateUid, iconStates[i].bytes + 4, 4);
    if (stateOwner == owner && stateUid == uid) at = i;
  }
  if (call.op == NIM_ADD) {
    if (at < 0 && iconCount < MAX_SHOWN) at = iconCount++;
    if (at >= 0) iconStates[at] = call;
  } else if (call.op == NIM_MODIFY && at >= 0) {
    static TrayCall merged;  // 16 KB, off the stack
    merged = call;
    const TrayCall& before = iconStates[at];
    DWORD flags = 0;
    if (call.size >= 12) memcpy(&flags, call.bytes + 8, 4);
    if (!(flags & NIF_TIP)) memcpy(merged.bytes + TIP_OFFSET, before.bytes + TIP_OFFSET, TIP_UNITS * 2);
    if (!(flags & NIF_ICON) && before.size > ICON_HEADER_OFFSET) {
      const DWORD end = before.size < MAX_BYTES ? before.size : MAX_BYTES;
      memcpy(merged.bytes + ICON_HEADER_OFFSET, before.bytes + ICON_HEADER_OFFSET, end - ICON_HEADER_OFFSET);
      merged.size = before.size;
    }
    iconStates[at] = merged;
  } else if (call.op == NIM_DELETE && at >= 0) {
    iconStates[at] = iconStates[--iconCount];
  }
}

// The stand-in is often the process's first window, which under Wine waits for
// the desktop's own process; on a loaded machine that takes seconds.
constexpr DWORD TRAY_READY_MS = 15000;

// The shell's own Shell_TrayWnd: the first one that is not the stand-in.
HWND ShellTray() {
  HWND found = nullptr;
  while ((found = FindWindowExW(nullptr, found, L"Shell_TrayWnd", nullptr)) != nullptr)
    if (found != trayWindow) return found;
  return nullptr;
}

LRESULT CALLBACK TrayProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COPYDATA) {
    const COPYDATASTRUCT* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    incoming.seq = callCount;
    incoming.qpc = QpcNow();
    incoming.op = static_cast<DWORD>(data->dwData);
    incoming.from = wParam;
    incoming.size = data->cbData;
    DWORD copy = data->cbData < MAX_BYTES ? data->cbData : MAX_BYTES;
    if (data->lpData && copy) memcpy(incoming.bytes, data->lpData, copy);
    const DWORD op = incoming.op;
    const bool refused = op == NIM_ADD && InterlockedCompareExchange(&refuseAdds, 0, 0) > 0;
    LRESULT answer = Answer(op, data);
    HWND shell = relay && !refused ? ShellTray() : nullptr;
    if (shell) answer = SendMessageW(shell, WM_COPYDATA, wParam, lParam);
    incoming.answer = answer;
    // The caller is released before the record shows, so a test that has
    // seen the record knows the caller's Shell_NotifyIcon has returned (a
    // relayed call once the shell has answered it).
    InterlockedExchange(&answeredUnrecorded, 1);
    ReplyMessage(answer);
    EnterCriticalSection(&callLock);
    calls[callCount % MAX_RECORDS] = incoming;
    KeepIconState(incoming);
    ++callCount;
    InterlockedExchange(&answeredUnrecorded, 0);
    LeaveCriticalSection(&callLock);
    return answer;
  }
  return DefWindowProcW(window, msg, wParam, lParam);
}

DWORD WINAPI TrayThread(void*) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = TrayProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"Shell_TrayWnd";
  RegisterClassW(&windowClass);
  trayWindow = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"Shell_TrayWnd", L"", WS_POPUP,
                               0, 0, 0, 0, nullptr, nullptr, windowClass.hInstance, nullptr);
  if (!trayWindow) trayError = GetLastError();
  SetEvent(trayReady);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

// Until a call already answered has its record (bounded: the tray thread only
// has to take the lock).
void WaitForAnsweredRecord() {
  for (int i = 0; i < 2000 && InterlockedCompareExchange(&answeredUnrecorded, 0, 0) != 0; ++i)
    Sleep(1);
}

}  // namespace

int CmdTray(int argc, char** argv) {
  int next = 1;
  if (argc > next && strcmp(argv[next], "relay") == 0) {
    relay = true;
    ++next;
  }
  if (argc > next && strcmp(argv[next], "refuse") == 0) {
    long long count;
    if (argc != next + 2 || !ParseNumber(argv[next + 1], &count) || count < 0 || count > 1000000)
      return Fail("usage: tray [relay] [refuse <n>]");
    InterlockedExchange(&refuseAdds, static_cast<LONG>(count));
  }
  // One thread only, also when an earlier call gave up waiting for it.
  if (!trayReady) {
    InitializeCriticalSection(&callLock);
    trayReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!trayReady) return Fail("tray: no event (%lu)", GetLastError());
    HANDLE thread = CreateThread(nullptr, 0, TrayThread, nullptr, 0, nullptr);
    if (!thread) return Fail("tray: no thread (%lu)", GetLastError());
    CloseHandle(thread);
  }
  if (WaitForSingleObject(trayReady, TRAY_READY_MS) != WAIT_OBJECT_0) {
    return Fail("tray window not made in time");
  }
  if (!trayWindow) return Fail("tray window not made (%lu)", trayError);
  HWND first = FindWindowW(L"Shell_TrayWnd", nullptr);
  OutHwnd(trayWindow);
  OutRaw("\t%d", first == trayWindow ? 1 : 0);
  OutEnd();
  return 0;
}

namespace {

DWORD ReadDword(const TrayCall& call, DWORD offset) {
  DWORD value = 0;
  if (offset + 4 <= call.size && offset + 4 <= MAX_BYTES) memcpy(&value, call.bytes + offset, 4);
  return value;
}

// The icon as the mean colour of its opaque pixels (RRGGBB) and a hash of its
// colour rows, or "-" twice when the call carries no 32-bit icon.
void OutIcon(const TrayCall& call) {
  DWORD width = ReadDword(call, ICON_HEADER_OFFSET);
  DWORD height = ReadDword(call, ICON_HEADER_OFFSET + 4);
  DWORD bpp = ReadDword(call, ICON_HEADER_OFFSET + 12);
  DWORD maskBytes = height * (((width + 15) / 16) * 2);
  DWORD colourBytes = width * height * 4;
  if (bpp != 32 || width == 0 || width > 256 || height == 0 || height > 256 ||
      ICON_BITS_OFFSET + maskBytes + colourBytes > call.size ||
      ICON_BITS_OFFSET + maskBytes + colourBytes > MAX_BYTES) {
    OutRaw("\t-\t-");
    return;
  }
  const BYTE* pixel = call.bytes + ICON_BITS_OFFSET + maskBytes;
  unsigned long long sum[3] = {0, 0, 0};
  unsigned long opaque = 0;
  DWORD hash = 2166136261u;
  for (DWORD i = 0; i < colourBytes; ++i) hash = (hash ^ pixel[i]) * 16777619u;
  for (DWORD i = 0; i < width * height; ++i, pixel += 4) {
    if (pixel[3] == 0) continue;
    sum[0] += pixel[2];
    sum[1] += pixel[1];
    sum[2] += pixel[0];
    ++opaque;
  }
  if (opaque == 0) opaque = 1;
  OutRaw("\t%02x%02x%02x\t%08lx", static_cast<unsigned>(sum[0] / opaque),
         static_cast<unsigned>(sum[1] / opaque), static_cast<unsigned>(sum[2] / opaque),
         static_cast<unsigned long>(hash));
}

// The first call still kept (the tray lock held).
LONG OldestKept() { return callCount > MAX_RECORDS ? callCount - MAX_RECORDS : 0; }

// A text field of a call, `units` UTF-16 units at `offset`, empty when the
// call is shorter.
void OutText(const TrayCall& call, DWORD offset, DWORD units) {
  wchar_t text[INFO_UNITS + 1] = {0};
  if (units <= INFO_UNITS && offset + units * 2 <= call.size) memcpy(text, call.bytes + offset, units * 2);
  text[units <= INFO_UNITS ? units : INFO_UNITS] = 0;
  OutWide(text);
}

// One line: seq qpc op owner uID flags callback tip colour hash answer, then
// the balloon's text, title and flags (a call without NIF_INFO shows none).
void OutCall(const TrayCall& call) {
  OutRaw("%ld\t%lld\t%lu\t0x%lx\t%lu\t0x%lx\t%lu\t", static_cast<long>(call.seq), call.qpc,
         static_cast<unsigned long>(call.op), static_cast<unsigned long>(ReadDword(call, 0)),
         static_cast<unsigned long>(ReadDword(call, 4)), static_cast<unsigned long>(ReadDword(call, 8)),
         static_cast<unsigned long>(ReadDword(call, 12)));
  wchar_t tip[TIP_UNITS + 1] = {0};
  if (TIP_OFFSET + TIP_UNITS * 2 <= call.size) memcpy(tip, call.bytes + TIP_OFFSET, TIP_UNITS * 2);
  tip[TIP_UNITS] = 0;
  OutWide(tip);
  OutIcon(call);
  OutRaw("\t%d\t", call.answer ? 1 : 0);
  OutText(call, INFO_OFFSET, INFO_UNITS);
  OutRaw("\t");
  OutText(call, INFO_TITLE_OFFSET, INFO_TITLE_UNITS);
  OutRaw("\t%lu", static_cast<unsigned long>(ReadDword(call, INFO_FLAGS_OFFSET)));
  OutEnd();
}

}  // namespace

// traylog [<from>]: "<calls so far>\t<first kept>", then a line per call kept
// from call <from> on.
int CmdTrayLog(int argc, char** argv) {
  if (!trayWindow) return Fail("no tray");
  long long from = 0;
  if (argc > 2 || (argc == 2 && (!ParseNumber(argv[1], &from) || from < 0))) {
    return Fail("usage: traylog [<from>]");
  }
  WaitForAnsweredRecord();
  EnterCriticalSection(&callLock);
  const LONG oldest = OldestKept();
  OutRaw("%ld\t%ld", static_cast<long>(callCount), static_cast<long>(oldest));
  OutEnd();
  const LONG first = from < oldest ? oldest : from < callCount ? static_cast<LONG>(from) : callCount;
  for (LONG i = first; i < callCount; ++i) OutCall(calls[i % MAX_RECORDS]);
  LeaveCriticalSection(&callLock);
  return 0;
}

// trayicons: a traylog line per icon shown.
int CmdTrayIcons(int, char**) {
  if (!trayWindow) return Fail("no tray");
  WaitForAnsweredRecord();
  EnterCriticalSection(&callLock);
  for (int i = 0; i < iconCount; ++i) OutCall(iconStates[i]);
  LeaveCriticalSection(&callLock);
  return 0;
}

int CmdTrayDump(int argc, char** argv) {
  long long index;
  if (!trayWindow) return Fail("no tray");
  if (argc != 2 || !ParseNumber(argv[1], &index)) return Fail("usage: traydump <n>");
  EnterCriticalSection(&callLock);
  if (index < OldestKept() || index >= callCount) {
    LeaveCriticalSection(&callLock);
    return Fail("no such record");
  }
  const TrayCall& call = calls[index % MAX_RECORDS];
  DWORD size = call.size < MAX_BYTES ? call.size : MAX_BYTES;
  for (DWORD offset = 0; offset < size; offset += 16) {
    OutRaw("%04lx", static_cast<unsigned long>(offset));
    for (DWORD i = offset; i < offset + 16 && i < size; ++i) OutRaw(" %02x", call.bytes[i]);
    OutEnd();
  }
  LeaveCriticalSection(&callLock);
  return 0;
}
