// Velkan's hidden main window: its creation, its message dispatch and its
// teardown.
#include "main_window_win.h"

#include "availability_win.h"
#include "connection_control_win.h"
#include "desktop_watch_win.h"
#include "hook_library_win.h"
#include "link_key_workers_win.h"
#include "link_memory.h"
#include "local_state.h"
#include "sender.h"
#include "tray_commands_win.h"

HWND mainWindow;
char localName[255];
uint16_t screenWidth, screenHeight;
int platformVersion;
HMENU trayMenu;

void ReadScreenSize() {
  int width = 0;
  int height = 0;
  PhysicalScreenSize(&width, &height);
  screenWidth = static_cast<uint16_t>(width);
  screenHeight = static_cast<uint16_t>(height);
}

static void OnCreate(HWND window) {
  mainWindow = window;
  if (connectionDisabled) {
    AddTrayIcon(window, TRAY_DISABLED, "【無効】");
  } else {
    AddTrayIcon(window, TRAY_READY, "");
  }
  StartDesktopWatch(window);
}

void TearDownMainWindow(bool closeWaitDialog) {
  EndConnectionAtExit();
  // A derivation still running ends before the keys it would keep are wiped.
  EndLinkKeyWorkers();
  ForgetLinkMemory();
  StopDesktopWatch(mainWindow);
  RemoveHooks();
  if (closeWaitDialog) {
    AbandonWaitDialog();
    StopAvailabilityCheck();
  }
  RemoveTrayIcon();
  PostQuitMessage(0);
}

// A key or mouse message of a library that only posts: it takes the sink's
// way in, the GUI thread then being the input's one writer. From a library
// with a sink these can only be forged, and the hook thread alone writes the
// sender's input queue.
static void OnPostedInput(UINT message, uint32_t code, uint32_t info) {
  if (hookExports.SetSink != nullptr) return;
  TakeHookInput(message == MSG_KEY ? HOOK_SINK_KEY : HOOK_SINK_MOUSE, code, info);
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      OnCreate(window);
      return 0;
    case WM_DESTROY:
      TearDownMainWindow(true);
      return 0;
    case WM_QUERYENDSESSION:
      SendMessageA(mainWindow, WM_DESTROY, 0, 0);
      break;
    case WM_COMMAND:
      if (OnTrayCommand(LOWORD(wParam))) return 0;
      break;
    case MSG_TRAY:
      OnTrayMessage(lParam);
      return 0;
    case MSG_SOCKET:
      OnSocket(wParam, lParam);
      return 0;
    case MSG_SWITCH:
      OnSwitch(wParam, lParam);
      return 0;
    case MSG_KEY:
    case MSG_MOUSE:
      OnPostedInput(message, static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam));
      return 0;
    case WM_WTSSESSION_CHANGE:
      OnSessionChange(wParam);
      return 0;
    case WM_TIMER:
      if (wParam == TIMER_HOOK_WATCH) OnHookWatchTimer();
      if (wParam == TIMER_REJOIN) OnRejoinTimer();
      if (wParam >= TIMER_LINK_FIRST && wParam <= TIMER_LINK_LAST) OnLinkTimer(wParam);
      return 0;
    case MSG_LINK_KEY_DONE:
      OnLinkKeyWorkerDone(wParam);
      return 0;
    case MSG_WORKER_DONE:
      ReleaseWaitThread();
      return 0;
    default:
      // The taskbar was recreated: the icon comes back as it was.
      ReAddTrayIconOnTaskbarCreated(message);
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
