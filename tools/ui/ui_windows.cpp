// Commands that list, read and message windows of the desktop, time what a
// posted command makes appear, and read the memory of a window's process.
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "ui.h"

#include <psapi.h>

namespace {

struct WindowFilter {
  const wchar_t* className;  // nullptr: any
  const wchar_t* title;      // nullptr: any
};

void OutWindowText(HWND window) {
  static wchar_t text[32768];
  text[0] = 0;
  DWORD_PTR got = 0;
  // A hung window must not hang the tool: WM_GETTEXT with a time limit.
  if (!SendMessageTimeoutW(window, WM_GETTEXT, sizeof text / sizeof text[0],
                           reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, &got))
    text[0] = 0;
  text[sizeof text / sizeof text[0] - 1] = 0;
  OutWide(text);
}

BOOL CALLBACK ListWindow(HWND window, LPARAM param) {
  const WindowFilter* filter = reinterpret_cast<const WindowFilter*>(param);
  wchar_t className[256];
  if (!GetClassNameW(window, className, 256)) className[0] = 0;
  if (filter->className && _wcsicmp(filter->className, className) != 0) return TRUE;
  if (filter->title) {
    wchar_t title[1024];
    if (!GetWindowTextW(window, title, 1024)) title[0] = 0;
    if (wcscmp(filter->title, title) != 0) return TRUE;
  }
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  OutHwnd(window);
  OutTab();
  OutWide(className);
  OutTab();
  OutWindowText(window);
  OutRaw("\t%d\t%lu", IsWindowVisible(window) ? 1 : 0, static_cast<unsigned long>(pid));
  OutEnd();
  return TRUE;
}

BOOL CALLBACK ListChild(HWND child, LPARAM parent) {
  // Only direct children unless asked for all: EnumChildWindows walks the whole tree.
  if (parent && GetAncestor(child, GA_PARENT) != reinterpret_cast<HWND>(parent)) return TRUE;
  wchar_t className[256];
  if (!GetClassNameW(child, className, 256)) className[0] = 0;
  RECT rect{};
  GetWindowRect(child, &rect);
  OutHwnd(child);
  OutRaw("\t%ld\t", static_cast<long>(GetDlgCtrlID(child)));
  OutWide(className);
  OutTab();
  OutWindowText(child);
  OutRaw("\t%d\t%d\t%ld\t%ld\t%ld\t%ld\t0x%lx", IsWindowVisible(child) ? 1 : 0,
         IsWindowEnabled(child) ? 1 : 0, rect.left, rect.top, rect.right, rect.bottom,
         static_cast<unsigned long>(GetWindowLongW(child, GWL_STYLE)));
  OutEnd();
  return TRUE;
}

bool WindowArgument(int argc, char** argv, int index, HWND* window) {
  if (index >= argc || !ParseHwnd(argv[index], window)) return false;
  return IsWindow(*window) != FALSE;
}

}  // namespace

// windows [class|*] [title]
int CmdWindows(int argc, char** argv) {
  static wchar_t className[256], title[1024];
  WindowFilter filter{nullptr, nullptr};
  if (argc > 1 && strcmp(argv[1], "*") != 0) {
    ToWide(argv[1], className, 256);
    filter.className = className;
  }
  if (argc > 2) {
    ToWide(argv[2], title, 1024);
    filter.title = title;
  }
  EnumWindows(ListWindow, reinterpret_cast<LPARAM>(&filter));
  return 0;
}

// children <hwnd> [all]: hwnd id class text visible enabled left top right bottom style
int CmdChildren(int argc, char** argv) {
  HWND window;
  if (!WindowArgument(argc, argv, 1, &window)) return Fail("no such window");
  bool all = argc > 2 && strcmp(argv[2], "all") == 0;
  EnumChildWindows(window, ListChild, all ? 0 : reinterpret_cast<LPARAM>(window));
  return 0;
}

int CmdText(int argc, char** argv) {
  HWND window;
  if (!WindowArgument(argc, argv, 1, &window)) return Fail("no such window");
  OutWindowText(window);
  OutEnd();
  return 0;
}

int CmdListBox(int argc, char** argv) {
  HWND box;
  if (!WindowArgument(argc, argv, 1, &box)) return Fail("no such window");
  DWORD_PTR count = 0;
  if (!SendMessageTimeoutW(box, LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 2000, &count))
    return Fail("no answer");
  if (static_cast<LONG_PTR>(count) < 0) return Fail("not a list box");
  static wchar_t item[4096];
  for (DWORD_PTR i = 0; i < count; ++i) {
    DWORD_PTR length = 0;
    SendMessageTimeoutW(box, LB_GETTEXTLEN, i, 0, SMTO_ABORTIFHUNG, 2000, &length);
    item[0] = 0;
    // LB_GETTEXT has no size argument: only items that fit are read.
    if (static_cast<LONG_PTR>(length) >= 0 && length < sizeof item / sizeof item[0]) {
      DWORD_PTR got = 0;
      SendMessageTimeoutW(box, LB_GETTEXT, i, reinterpret_cast<LPARAM>(item), SMTO_ABORTIFHUNG,
                          2000, &got);
      item[length] = 0;
    }
    OutWide(item);
    OutEnd();
  }
  return 0;
}

int CmdRect(int argc, char** argv) {
  HWND window;
  if (!WindowArgument(argc, argv, 1, &window)) return Fail("no such window");
  RECT rect{};
  GetWindowRect(window, &rect);
  OutRaw("%ld %ld %ld %ld", rect.left, rect.top, rect.right, rect.bottom);
  OutEnd();
  return 0;
}

// client <hwnd>: the client area's top-left corner on the screen, its width and height.
int CmdClient(int argc, char** argv) {
  HWND window;
  if (!WindowArgument(argc, argv, 1, &window)) return Fail("no such window");
  POINT origin{0, 0};
  RECT client{};
  ClientToScreen(window, &origin);
  GetClientRect(window, &client);
  OutRaw("%ld %ld %ld %ld", origin.x, origin.y, client.right, client.bottom);
  OutEnd();
  return 0;
}

// close <hwnd> [id]: the button press of a dialog, IDOK unless told.
int CmdClose(int argc, char** argv) {
  HWND window;
  if (!WindowArgument(argc, argv, 1, &window)) return Fail("no such window");
  long long id = IDOK;
  if (argc > 2 && !ParseNumber(argv[2], &id)) return Fail("bad id");
  if (!PostMessageW(window, WM_COMMAND, static_cast<WPARAM>(id), 0)) return Fail("post failed");
  OutRaw("OK");
  OutEnd();
  return 0;
}

// post|send <class> msg wparam lparam; postw|sendw <hwnd> msg wparam lparam.
int CmdPost(int argc, char** argv) {
  if (argc != 5) return Fail("usage: %s <target> <msg> <wparam> <lparam>", argv[0]);
  bool byHandle = argv[0][strlen(argv[0]) - 1] == 'w';
  bool send = argv[0][0] == 's';
  HWND window = nullptr;
  if (byHandle) {
    if (!ParseHwnd(argv[1], &window)) return Fail("bad hwnd");
  } else {
    wchar_t className[256];
    ToWide(argv[1], className, 256);
    window = FindWindowW(className, nullptr);
  }
  if (!window || !IsWindow(window)) return Fail("no such window");
  long long msg, wparam, lparam;
  if (!ParseNumber(argv[2], &msg) || !ParseNumber(argv[3], &wparam) ||
      !ParseNumber(argv[4], &lparam))
    return Fail("bad number");
  if (send) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, static_cast<UINT>(msg), static_cast<WPARAM>(wparam),
                             static_cast<LPARAM>(lparam), SMTO_ABORTIFHUNG, 5000, &result))
      return Fail("no answer");
    OutRaw("%lld", static_cast<long long>(result));
  } else {
    BOOL posted = PostMessageW(window, static_cast<UINT>(msg), static_cast<WPARAM>(wparam),
                               static_cast<LPARAM>(lparam));
    OutRaw("%d", posted ? 1 : 0);
  }
  OutEnd();
  return 0;
}

int CmdScreen(int, char**) {
  OutRaw("%d %d", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  OutEnd();
  return 0;
}

int CmdDpi(int, char**) {
  HDC screen = GetDC(nullptr);
  OutRaw("%d %d", GetDeviceCaps(screen, LOGPIXELSX), GetDeviceCaps(screen, LOGPIXELSY));
  ReleaseDC(nullptr, screen);
  OutEnd();
  return 0;
}

int CmdActivate(int argc, char** argv) {
  HWND window;
  if (!WindowArgument(argc, argv, 1, &window)) return Fail("no such window");
  OutRaw("%d", SetForegroundWindow(window) ? 1 : 0);
  OutEnd();
  return 0;
}

int CmdForeground(int, char**) {
  OutHwnd(GetForegroundWindow());
  OutEnd();
  return 0;
}

// The event Windows raises when a window comes to the front, which Wine 8 never
// raises: the window event hooks of other programs see it as from the system.
int CmdForegroundEvent(int argc, char** argv) {
  HWND window;
  if (!WindowArgument(argc, argv, 1, &window)) return Fail("no such window");
  NotifyWinEvent(EVENT_SYSTEM_FOREGROUND, window, OBJID_WINDOW, CHILDID_SELF);
  OutEnd();
  return 0;
}

namespace {
struct Broadcast {
  UINT message;
  int count;
};

BOOL CALLBACK PostTaskbarCreated(HWND window, LPARAM param) {
  Broadcast* broadcast = reinterpret_cast<Broadcast*>(param);
  if (PostMessageW(window, broadcast->message, 0, 0)) ++broadcast->count;
  return TRUE;
}
}  // namespace

// The shell's announcement that the taskbar was made anew, to every top-level window.
int CmdBroadcastTaskbarCreated(int, char**) {
  Broadcast broadcast{RegisterWindowMessageW(L"TaskbarCreated"), 0};
  EnumWindows(PostTaskbarCreated, reinterpret_cast<LPARAM>(&broadcast));
  OutRaw("%d", broadcast.count);
  OutEnd();
  return 0;
}

// winevent <event>: raises the accessibility event for the desktop window, as
// the system does for EVENT_SYSTEM_DESKTOPSWITCH (0x20) when the input desktop changes.
int CmdWinEvent(int argc, char** argv) {
  long long event;
  if (argc != 2 || !ParseNumber(argv[1], &event)) return Fail("usage: winevent <event>");
  NotifyWinEvent(static_cast<DWORD>(event), GetDesktopWindow(), OBJID_WINDOW, CHILDID_SELF);
  OutRaw("1");
  OutEnd();
  return 0;
}

// raise <hwnd>: to the top of the stacking order, without activating it.
int CmdRaise(int argc, char** argv) {
  HWND window;
  if (!WindowArgument(argc, argv, 1, &window)) return Fail("no such window");
  BOOL done = SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  OutRaw("%d", done ? 1 : 0);
  OutEnd();
  return 0;
}

namespace {

// A top-level window of that class and title, visible or not; nullptr when none.
HWND FindTopLevel(const wchar_t* className, const wchar_t* title) {
  return FindWindowW(className, title[0] ? title : nullptr);
}

}  // namespace

// postwatch <target class> <msg> <wparam> <lparam> <watch class> <watch title> <timeout_ms>:
// posts the message to FindWindow(target class), then watches for a top-level
// window of the watch class and title about every 0.1 ms. Answers the QPC
// readings: posted, the window found, the window visible, the window gone (0 for
// what did not happen within the time), then when the target's thread took a
// sent WM_NULL afterwards, and the number of looks taken.
int CmdPostWatch(int argc, char** argv) {
  static wchar_t target[256], watchClass[256], watchTitle[1024];
  long long msg, wparam, lparam, timeout;
  if (argc != 8 || !ParseNumber(argv[2], &msg) || !ParseNumber(argv[3], &wparam) ||
      !ParseNumber(argv[4], &lparam) || !ParseNumber(argv[7], &timeout) || timeout < 0)
    return Fail("usage: postwatch <target class> <msg> <wparam> <lparam> <watch class> <watch title> <timeout_ms>");
  ToWide(argv[1], target, 256);
  ToWide(argv[5], watchClass, 256);
  ToWide(argv[6], watchTitle, 1024);
  HWND window = FindWindowW(target, nullptr);
  if (!window) return Fail("no such window");
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  const long long pause = frequency.QuadPart / 10000;  // 0.1 ms between looks
  const long long posted = QpcNow();
  if (!PostMessageW(window, static_cast<UINT>(msg), static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam)))
    return Fail("post failed");
  const long long deadline = posted + timeout * frequency.QuadPart / 1000;
  long long found = 0, shown = 0, gone = 0, looks = 0;
  while (gone == 0) {
    const long long now = QpcNow();
    if (now > deadline) break;
    HWND watched = FindTopLevel(watchClass, watchTitle);
    ++looks;
    if (watched && found == 0) found = now;
    if (watched && shown == 0 && IsWindowVisible(watched)) shown = now;
    if (!watched && found != 0) gone = now;
    while (QpcNow() - now < pause) {
    }
  }
  long long free = 0;
  DWORD_PTR result = 0;
  const long long left = (deadline - QpcNow()) * 1000 / frequency.QuadPart;
  if (left > 0 && SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, static_cast<UINT>(left), &result))
    free = QpcNow();
  OutRaw("%lld %lld %lld %lld %lld %lld", posted, found, shown, gone, free, looks);
  OutEnd();
  return 0;
}

// memory <class>: the memory counters of the process that owns FindWindow(class):
// its process id, WorkingSetSize, PeakWorkingSetSize, PagefileUsage and
// PrivateUsage in bytes, as GetProcessMemoryInfo reports them.
int CmdMemory(int argc, char** argv) {
  static wchar_t className[256];
  if (argc != 2) return Fail("usage: memory <class>");
  ToWide(argv[1], className, 256);
  HWND window = FindWindowW(className, nullptr);
  if (!window) return Fail("no such window");
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (!process) return Fail("OpenProcess failed (%lu)", GetLastError());
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  BOOL got = GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
  DWORD error = GetLastError();
  CloseHandle(process);
  if (!got) return Fail("GetProcessMemoryInfo failed (%lu)", error);
  OutRaw("%lu %llu %llu %llu %llu", static_cast<unsigned long>(pid),
         static_cast<unsigned long long>(counters.WorkingSetSize),
         static_cast<unsigned long long>(counters.PeakWorkingSetSize),
         static_cast<unsigned long long>(counters.PagefileUsage),
         static_cast<unsigned long long>(counters.PrivateUsage));
  OutEnd();
  return 0;
}

// drained <hwnd>: waits until the window's thread has handled everything queued
// for it so far. A window is painted only once no posted or input message is
// left, so its update region, made here, empties only after those.
int CmdDrained(int argc, char** argv) {
  constexpr DWORD DRAIN_MS = 10000;
  HWND window;
  if (!WindowArgument(argc, argv, 1, &window)) return Fail("no such window");
  if (!IsWindowVisible(window)) return Fail("window not visible");
  InvalidateRect(window, nullptr, FALSE);
  const DWORD began = GetTickCount();
  while (GetUpdateRect(window, nullptr, FALSE)) {
    if (GetTickCount() - began > DRAIN_MS) return Fail("window not painted in time");
    Sleep(2);
  }
  OutRaw("OK");
  OutEnd();
  return 0;
}
