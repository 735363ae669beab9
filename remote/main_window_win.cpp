// The hidden main window: tray icon, tray menu, commands and teardown.
#include "remote_state_win.h"
#include "remote_tray_menu.h"

static void OnCreate(HWND window) {
  mainWindow = window;
  if (listeningOff) {
    AddTrayIcon(window, TRAY_OFF, "【無効】");
  } else {
    AddTrayIcon(window, TRAY_WAITING, "【待機中】");
  }
}

static void ShowMenu() {
  TrayMenuItem items[TRAY_MENU_MAX];
  int count = TrayMenuItems(inputSocket.load() != INVALID_SOCKET, listeningOff != 0, items);
  ShowTrayMenu(trayMenu, TRAY_MENU_POSITIONS, items, count, mainWindow);
}

static LRESULT OnTray(LPARAM lParam) {
  if (lParam == WM_RBUTTONUP) {
    ShowMenu();
  } else if (lParam == WM_LBUTTONUP) {
    EmptyTrayMenu(trayMenu, TRAY_MENU_POSITIONS);
    if (inputSocket.load() == INVALID_SOCKET) ToggleListening();
  }
  return 0;
}

// Ends everything without waiting for the worker: it stops when its socket
// closes, and the end of the process stops it at the latest.
uint8_t tornDown;

static LRESULT Teardown() {
  tornDown = 1;
  if (workerRunning.load()) {
    if (workerThread != nullptr) CloseHandle(workerThread);
    workerThread = nullptr;
    workerRunning.store(0);
  }
  CloseInputSocket();
  if (connSocket != INVALID_SOCKET) {
    CloseSocketIfOpen(&connSocket);
    ReleaseAll();
  }
  CloseSocketIfOpen(&listenSocket);
  RemoveTrayIcon();
  PostQuitMessage(0);
  return 0;
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      OnCreate(window);
      return 0;
    case MSG_SOCKET:
      return OnSocketMessage(wParam, lParam);
    case MSG_WORKER_DONE:
      return OnWorkerDone();
    case MSG_LINK_KEY_DONE:
      return OnLinkKeyDone(wParam);
    case MSG_TRAY:
      return OnTray(lParam);
    case WM_TIMER:
      return OnHelloTimer(wParam);
    case WM_COMMAND:
      if (LOWORD(wParam) == IDM_EXIT) return Teardown();
      if (LOWORD(wParam) == IDM_TOGGLE) {
        ToggleListening();
        return 0;
      }
      break;
    case WM_DESTROY:
      return Teardown();
    case WM_QUERYENDSESSION:
      SendMessageA(window, WM_DESTROY, 0, 0);
      break;
    default:
      ReAddTrayIconOnTaskbarCreated(message);
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
