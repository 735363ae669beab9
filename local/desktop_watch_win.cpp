// The session's lock, the input desktop and the hook watch. Low-level hooks
// see only the input of their own desktop: a key released on the locked
// screen or the secure desktop never reaches them, so the remote PCs would
// keep it held. The connection ends there instead, as by the hotkey, and
// likewise when the watch has to put removed hooks back.
#include "desktop_watch_win.h"

#include <wtsapi32.h>

#include "connection_control_win.h"
#include "hook_library_win.h"
#include "local_state.h"
#include "main_window_win.h"

namespace {

constexpr UINT HOOK_WATCH_MS = 1000;

// All of it is the GUI thread's: the notifications, the out-of-context
// event and the timer all arrive through its message loop.
HWINEVENTHOOK desktopSwitchHook;
bool sessionNotified;
// Between a lock and its unlock input goes to another desktop: the hooks
// are not called, and the watch must not take that for their loss.
bool sessionLocked;
HookWatch hookWatch;

void OnInputDesktopLost() {
  // Their releases will happen where the hook cannot see them.
  if (hookLoaded && hookExports.getkeyflg != nullptr) hookExports.getkeyflg(HOOK_ASK_FORGET_KEYS);
  if (ConnectionInUse()) EndConnection();
}

void MirrorNothing() { TellHookLibrary(0); }

// Called through the GUI thread's message loop (out of context).
void CALLBACK OnDesktopSwitch(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD) { OnInputDesktopLost(); }

}  // namespace

void StartDesktopWatch(HWND window) {
  sessionNotified = WTSRegisterSessionNotification(window, NOTIFY_FOR_THIS_SESSION) != FALSE;
  desktopSwitchHook = SetWinEventHook(EVENT_SYSTEM_DESKTOPSWITCH, EVENT_SYSTEM_DESKTOPSWITCH, nullptr,
                                      OnDesktopSwitch, 0, 0, WINEVENT_OUTOFCONTEXT);
  StartHookWatch(&hookWatch, GetTickCount());
  SetTimer(window, TIMER_HOOK_WATCH, HOOK_WATCH_MS, nullptr);
}

void StopDesktopWatch(HWND window) {
  KillTimer(window, TIMER_HOOK_WATCH);
  if (desktopSwitchHook != nullptr) UnhookWinEvent(desktopSwitchHook);
  desktopSwitchHook = nullptr;
  if (sessionNotified) WTSUnRegisterSessionNotification(window);
  sessionNotified = false;
}

void OnSessionChange(WPARAM wParam) {
  switch (wParam) {
    case WTS_SESSION_LOCK:
      sessionLocked = true;
      OnInputDesktopLost();
      break;
    case WTS_SESSION_UNLOCK:
      sessionLocked = false;
      StartHookWatch(&hookWatch, GetTickCount());
      break;
    case WTS_CONSOLE_DISCONNECT:
    case WTS_REMOTE_DISCONNECT:
      OnInputDesktopLost();
      break;
    default:
      break;
  }
}

void OnHookWatchTimer() {
  // Started from the Startup folder, Velkan may come before the session
  // services, which then refuse the registration: it is tried again.
  if (!sessionNotified) sessionNotified = WTSRegisterSessionNotification(mainWindow, NOTIFY_FOR_THIS_SESSION) != FALSE;
  if (!hookLoaded || sessionLocked) return;
  // Keys released while no hook was in were never seen and stay held on the
  // remote PCs, as after a lock: the connection ends, and they release all.
  // The new hooks mirror nothing from their start, so no key goes out before
  // the end; the end injects its releases once the new hooks answer.
  if (RehookIfRemoved(&hookWatch, hookExports, mainWindow, MirrorNothing) != 0) OnInputDesktopLost();
}
