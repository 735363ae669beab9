// The host of the Windows-side checks of Velkan.dll: its window class, the
// command messages the tests send it, and one clock.
#pragma once
#include <windows.h>
#include <stdio.h>

// The host's hidden window, found by class.
constexpr char HOST_CLASS[] = "VelkanHookHost";

// Commands to the host. CMD_SETSET: wParam = connected, lParam = hotkey |
// select << 8 | modifiers << 16. CMD_BLOCK: the GUI thread sleeps lParam ms
// inside the handler. CMD_REHOOK: ResetHook then SetHook. CMD_UNLOAD:
// FreeLibrary without ResetHook. CMD_RELOAD: ResetHook, FreeLibrary,
// LoadLibrary, SetHook (as Velkan's connection toggle does). CMD_QUIT:
// ResetHook twice, FreeLibrary, end. CMD_WATCH: samples the hook watch as
// Velkan does, every lParam ms. CMD_DROP: ends the library's hook thread
// behind its back (WM_QUIT), so its hooks are gone as after a time-out.
// CMD_ASK: prints getkeyflg(lParam).
constexpr UINT CMD_SETSET = WM_APP + 1;
constexpr UINT CMD_BLOCK = WM_APP + 2;
constexpr UINT CMD_REHOOK = WM_APP + 3;
constexpr UINT CMD_UNLOAD = WM_APP + 4;
constexpr UINT CMD_RELOAD = WM_APP + 5;
constexpr UINT CMD_QUIT = WM_APP + 6;
constexpr UINT CMD_WATCH = WM_APP + 7;
constexpr UINT CMD_DROP = WM_APP + 8;
constexpr UINT CMD_ASK = WM_APP + 9;

// Microseconds of the performance counter: under Wine the same clock in every
// process and prefix (CLOCK_MONOTONIC_RAW), so the host's lines compare with
// the readings of ui.exe and probe.exe.
inline long long NowMicros() {
  static LARGE_INTEGER frequency;
  if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<long long>(now.QuadPart / frequency.QuadPart * 1000000 +
                                now.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart);
}

// One line to stdout, flushed at once so a reader sees it while we run.
#define CHECK_LINE(...)      \
  do {                       \
    printf(__VA_ARGS__);     \
    putchar('\n');           \
    fflush(stdout);          \
  } while (0)
