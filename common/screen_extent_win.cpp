// The screen area that pointer positions are scaled to, and the reads of the
// screen and the cursor in physical pixels.
#include "platform_win.h"

namespace {

// DPI_AWARENESS_CONTEXT is a handle; its predefined values are small negatives.
typedef HANDLE(WINAPI* SetThreadDpiAwarenessContextFn)(HANDLE context);
const HANDLE kPerMonitorAware = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-3));

SetThreadDpiAwarenessContextFn LookUpSetContext() {
  HMODULE user32 = GetModuleHandleA("user32.dll");
  if (user32 == nullptr) return nullptr;
  return reinterpret_cast<SetThreadDpiAwarenessContextFn>(
      reinterpret_cast<void*>(GetProcAddress(user32, "SetThreadDpiAwarenessContext")));
}

// The calling thread's previous context, or null when it stays as it is
// (the call is missing, or refused).
HANDLE EnterPerMonitorAware() {
  static const SetThreadDpiAwarenessContextFn setContext = LookUpSetContext();
  return setContext != nullptr ? setContext(kPerMonitorAware) : nullptr;
}

// Only the reads in between are per-monitor aware: windows and dialogs keep
// the program's own awareness.
void LeavePerMonitorAware(HANDLE previous) {
  static const SetThreadDpiAwarenessContextFn setContext = LookUpSetContext();
  if (previous != nullptr && setContext != nullptr) setContext(previous);
}

}  // namespace

void PhysicalScreenSize(int* width, int* height) {
  HANDLE previous = EnterPerMonitorAware();
  *width = GetSystemMetrics(SM_CXSCREEN);
  *height = GetSystemMetrics(SM_CYSCREEN);
  LeavePerMonitorAware(previous);
}

void PhysicalCursorPos(int* x, int* y) {
  POINT point = {0, 0};
  HANDLE previous = EnterPerMonitorAware();
  GetCursorPos(&point);
  LeavePerMonitorAware(previous);
  *x = point.x;
  *y = point.y;
}

static BOOL CALLBACK GrowToMonitor(HMONITOR, HDC, LPRECT rect, LPARAM data) {
  LONG* extent = reinterpret_cast<LONG*>(data);
  if (rect->right > extent[0]) extent[0] = rect->right;
  if (rect->bottom > extent[1]) extent[1] = rect->bottom;
  return TRUE;
}

void ScreenExtent(int allDisplays, int* width, int* height) {
  if (allDisplays) {
    LONG extent[2] = {0, 0};
    EnumDisplayMonitors(nullptr, nullptr, GrowToMonitor, reinterpret_cast<LPARAM>(extent));
    *width = extent[0];
    *height = extent[1];
    return;
  }
  int w = GetSystemMetrics(SM_CXSCREEN);
  int h = GetSystemMetrics(SM_CYSCREEN);
  HWND progman = FindWindowExA(nullptr, nullptr, "Progman", "Program Manager");
  HWND view = progman ? FindWindowExA(progman, nullptr, "SHELLDLL_DefView", nullptr) : nullptr;
  HWND list = view ? FindWindowExA(view, nullptr, "SysListView32", nullptr) : nullptr;
  RECT rect;
  if (list && GetWindowRect(list, &rect)) {
    if (rect.right - rect.left > w) w = rect.right - rect.left;
    if (rect.bottom - rect.top > h) h = rect.bottom - rect.top;
  }
  *width = w;
  *height = h;
}
