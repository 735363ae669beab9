// Layout helpers of Velkan's dialogs (Windows).
#pragma once
#include "dialog_scale.h"
#include "platform_win.h"

// The factors of the screen the dialogs are shown on.
DpiScale ReadDpiScale();
// Moves window to box, scaled.
void PlaceScaledBox(HWND window, const LayoutBox& box, DpiScale scale);
// Centres a window of unchanged size on the desktop: the dialogs' form places it
// with SetWindowPos and shows it, the main window's form moves it and repaints.
void CentreOnDesktopAndShow(HWND window);
void CentreOnDesktopMove(HWND window);
