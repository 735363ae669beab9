// The notification-area icon: its record, its state icons, its tooltip and
// its balloons.
#include "platform_win.h"

#include "text.h"

NOTIFYICONDATAA trayRecord;
HICON trayIcons[256];

static void SetTip(int index, const char* prefix) {
  trayRecord.hIcon = trayIcons[index & 0xFF];
  FormatTrayTip(trayRecord.szTip, sizeof trayRecord.szTip, prefix, programVersionText);
}

// Registered message numbers start here; 0 means the registration failed.
constexpr UINT FIRST_REGISTERED_MESSAGE = 0xC000;
static UINT taskbarCreatedMessage;

// A program started at sign-in can run before the taskbar is ready, and the
// shell then refuses the add: the icon is added again on a timer until it is
// taken, with the record as it is by then. Only the GUI thread touches this.
static bool trayAddPending;
constexpr UINT TRAY_RETRY_MS = 1000;

// The record through the call that reads its tip right: the ANSI call reads it
// in the system's code page, so under any other than 932 the wide call is used.
static bool Notify(DWORD operation) {
  if (AnsiIsJapanese()) return Shell_NotifyIconA(operation, &trayRecord) != FALSE;
  NOTIFYICONDATAW wide;
  ZeroMemory(&wide, sizeof wide);
  wide.cbSize = sizeof wide;
  wide.hWnd = trayRecord.hWnd;
  wide.uID = trayRecord.uID;
  wide.uFlags = trayRecord.uFlags;
  wide.uCallbackMessage = trayRecord.uCallbackMessage;
  wide.hIcon = trayRecord.hIcon;
  WideFrom932(trayRecord.szTip, wide.szTip, static_cast<int>(sizeof wide.szTip / sizeof wide.szTip[0]));
  if (trayRecord.uFlags & NIF_INFO) {
    WideFrom932(trayRecord.szInfo, wide.szInfo, static_cast<int>(sizeof wide.szInfo / sizeof wide.szInfo[0]));
    WideFrom932(trayRecord.szInfoTitle, wide.szInfoTitle,
                static_cast<int>(sizeof wide.szInfoTitle / sizeof wide.szInfoTitle[0]));
    wide.dwInfoFlags = trayRecord.dwInfoFlags;
  }
  return Shell_NotifyIconW(operation, &wide) != FALSE;
}

static void CALLBACK RetryTrayAdd(HWND window, UINT, UINT_PTR timer, DWORD) {
  // An add that the shell answered too late may still have been taken: a
  // modify then finds the icon, where a second add would be refused for ever.
  if (!Notify(NIM_MODIFY) && !Notify(NIM_ADD)) return;
  KillTimer(window, timer);
  trayAddPending = false;
}

static void AddOrRetry() {
  if (Notify(NIM_ADD)) {
    if (trayAddPending) KillTimer(trayRecord.hWnd, TRAY_RETRY_TIMER);
    trayAddPending = false;
    return;
  }
  if (!trayAddPending && SetTimer(trayRecord.hWnd, TRAY_RETRY_TIMER, TRAY_RETRY_MS, RetryTrayAdd) != 0)
    trayAddPending = true;
}

// An elevated copy gets no registered message from the shell, which runs at a
// lower integrity level, unless its window lets it through. Windows 7 and
// later only, so the call is looked up.
static void LetThroughFromShell(HWND window, UINT message) {
  using FilterFn = BOOL(WINAPI*)(HWND, UINT, DWORD, void*);
  constexpr DWORD ALLOW = 1;  // MSGFLT_ALLOW
  HMODULE user = GetModuleHandleA("user32.dll");
  if (user == nullptr) return;
  FilterFn filter = reinterpret_cast<FilterFn>(
      reinterpret_cast<void*>(GetProcAddress(user, "ChangeWindowMessageFilterEx")));
  if (filter != nullptr) filter(window, message, ALLOW, nullptr);
}

void AddTrayIcon(HWND window, int index, const char* prefix) {
  ZeroMemory(&trayRecord, sizeof trayRecord);
  trayRecord.cbSize = sizeof trayRecord;  // the whole record of this build's headers
  trayRecord.hWnd = window;
  trayRecord.uID = 1;
  trayRecord.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  trayRecord.uCallbackMessage = MSG_TRAY;
  SetTip(index, prefix);
  taskbarCreatedMessage = RegisterWindowMessageA("TaskbarCreated");
  if (taskbarCreatedMessage >= FIRST_REGISTERED_MESSAGE) LetThroughFromShell(window, taskbarCreatedMessage);
  AddOrRetry();
}

bool ReAddTrayIconOnTaskbarCreated(UINT message) {
  if (taskbarCreatedMessage < FIRST_REGISTERED_MESSAGE || message != taskbarCreatedMessage) return false;
  AddOrRetry();
  return true;
}

void SetTrayState(int index, const char* prefix) {
  SetTip(index, prefix);
  Notify(NIM_MODIFY);
}

void ShowTrayBalloon(const char* title, const char* text, bool warning) {
  CopyText(trayRecord.szInfoTitle, sizeof trayRecord.szInfoTitle, title);
  CopyText(trayRecord.szInfo, sizeof trayRecord.szInfo, text);
  trayRecord.dwInfoFlags = warning ? NIIF_WARNING : NIIF_INFO;
  trayRecord.uFlags |= NIF_INFO;
  Notify(NIM_MODIFY);
  // Shown once: the next change of the icon or tip does not show it again.
  trayRecord.uFlags &= ~static_cast<UINT>(NIF_INFO);
  trayRecord.szInfo[0] = '\0';
  trayRecord.szInfoTitle[0] = '\0';
}

void RemoveTrayIcon() {
  if (trayAddPending) KillTimer(trayRecord.hWnd, TRAY_RETRY_TIMER);
  trayAddPending = false;
  Shell_NotifyIconA(NIM_DELETE, &trayRecord);
}
