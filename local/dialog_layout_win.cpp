// Layout helpers of Velkan's dialogs: the screen density factors and centring.
#include "dialog_layout_win.h"

DpiScale ReadDpiScale() {
  DpiScale scale = {1.0, 1.0};
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return scale;
  scale.x = GetDeviceCaps(screen, LOGPIXELSX) / 96.0;
  scale.y = GetDeviceCaps(screen, LOGPIXELSY) / 96.0;
  ReleaseDC(nullptr, screen);
  return scale;
}

void PlaceScaledBox(HWND window, const LayoutBox& box, DpiScale scale) {
  const LayoutBox at = ScaledBox(box, scale);
  MoveWindow(window, at.x, at.y, at.width, at.height, TRUE);
}

// The top-left corner that centres window on the desktop window's rectangle.
static void CentredCorner(HWND window, int* x, int* y, int* width, int* height) {
  RECT own = {}, desktop = {};
  GetWindowRect(window, &own);
  GetWindowRect(GetDesktopWindow(), &desktop);
  *width = own.right - own.left;
  *height = own.bottom - own.top;
  *x = (desktop.right - *width) / 2;
  *y = (desktop.bottom - *height) / 2;
}

void CentreOnDesktopAndShow(HWND window) {
  int x, y, width, height;
  CentredCorner(window, &x, &y, &width, &height);
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
}

void CentreOnDesktopMove(HWND window) {
  int x, y, width, height;
  CentredCorner(window, &x, &y, &width, &height);
  MoveWindow(window, x, y, width, height, TRUE);
}
