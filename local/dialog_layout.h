// Layout helpers of Velkan's dialogs (Windows).
#pragma once
#include "platform.h"

// The two factors LOGPIXELSX / 96 and LOGPIXELSY / 96.
struct DpiScale {
  double x;
  double y;
};
DpiScale ReadDpiScale();
// A 96-dpi length scaled by a factor, truncated toward zero.
int Scaled(int length, double factor);
// Centres a window of unchanged size on the desktop: the dialogs' form places it
// with SetWindowPos and shows it, the main window's form moves it and repaints.
void CentreOnDesktopAndShow(HWND window);
void CentreOnDesktopMove(HWND window);
