// The notification-area icon: its record, its state icons and its tooltip.
#include "platform.h"

NOTIFYICONDATAA trayRecord;
HICON trayIcons[256];

static void SetTip(int index, const char* prefix) {
  trayRecord.hIcon = trayIcons[index & 0xFF];
  FormatTrayTip(trayRecord.szTip, sizeof trayRecord.szTip, prefix, programVersionText);
}

// Registered message numbers start here; 0 means the registration failed.
constexpr UINT FIRST_REGISTERED_MESSAGE = 0xC000;
static UINT taskbarCreatedMessage;

void AddTrayIcon(HWND window, int index, const char* prefix) {
  ZeroMemory(&trayRecord, sizeof trayRecord);
  trayRecord.cbSize = sizeof trayRecord;  // the whole record of this build's headers
  trayRecord.hWnd = window;
  trayRecord.uID = 1;
  trayRecord.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  trayRecord.uCallbackMessage = MSG_TRAY;
  SetTip(index, prefix);
  Shell_NotifyIconA(NIM_ADD, &trayRecord);
  taskbarCreatedMessage = RegisterWindowMessageA("TaskbarCreated");
}

bool ReAddTrayIconOnTaskbarCreated(UINT message) {
  if (taskbarCreatedMessage < FIRST_REGISTERED_MESSAGE || message != taskbarCreatedMessage) return false;
  Shell_NotifyIconA(NIM_ADD, &trayRecord);
  return true;
}

void SetTrayState(int index, const char* prefix) {
  SetTip(index, prefix);
  Shell_NotifyIconA(NIM_MODIFY, &trayRecord);
}
