// What Velkan watches besides its input: the session's lock, the input
// desktop, and whether the system still calls the hooks.
#pragma once
#include "platform_win.h"

// The timer of the hook watch on the main window.
constexpr UINT_PTR TIMER_HOOK_WATCH = 1;

// From the main window's creation to its teardown.
void StartDesktopWatch(HWND window);
void StopDesktopWatch(HWND window);

// WM_WTSSESSION_CHANGE: wParam the kind of change.
void OnSessionChange(WPARAM wParam);
// WM_TIMER of TIMER_HOOK_WATCH.
void OnHookWatchTimer();
