// The hidden main window: tray icon, tray menu, commands and teardown.
#include "remote_state.h"
#include "tray_menu.h"

static void OnCreate(HWND window) {
  mainWindow = window;
  AddTrayIcon(window, 2 + listeningOff, listeningOff ? "【無効】" : "【待機中】");
}

static void EmptyTrayMenu() {
  for (int position = 9; position >= 0; --position) DeleteMenu(trayMenu, position, MF_BYPOSITION);
}

static void ShowTrayMenu() {
  EmptyTrayMenu();
  TrayMenuItem items[TRAY_MENU_MAX];
  int count = TrayMenuItems(inputSocket.load() != INVALID_SOCKET, listeningOff != 0, items);
  for (int i = 0; i < count; ++i) {
    if (items[i].text == nullptr) {
      AppendMenuA(trayMenu, MF_SEPARATOR, items[i].id, nullptr);
    } else {
      AppendMenuA(trayMenu, MF_STRING, items[i].id, items[i].text);
    }
  }
  POINT cursor;
  GetCursorPos(&cursor);
  SetForegroundWindow(mainWindow);
  TrackPopupMenu(trayMenu, TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, mainWindow,
                 nullptr);
}

static LRESULT OnTray(LPARAM lParam) {
  if (lParam == WM_RBUTTONUP) {
    ShowTrayMenu();
  } else if (lParam == WM_LBUTTONUP) {
    EmptyTrayMenu();
    if (inputSocket.load() == INVALID_SOCKET) ToggleListening();
  }
  return 0;
}

// Ends everything without waiting for the worker: it stops when its socket
// closes, and the end of the process stops it at the latest.
static LRESULT Teardown() {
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
  Shell_NotifyIconA(NIM_DELETE, &trayRecord);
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
    case MSG_TRAY:
      return OnTray(lParam);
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
