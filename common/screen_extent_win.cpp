// The screen area that pointer positions are scaled to.
#include "platform.h"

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
