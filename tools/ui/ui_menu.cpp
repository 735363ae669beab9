// menuspy: sets menuspy.dll's hook for every program of the prefix and makes the
// window its reports go to. menulog prints the reports: per item one line
//   seq pid ownerClass count position id separator grayed text
// (a menu with no items gives one line with position -).
#include <string.h>

#include "../menuspy/menu_report.h"
#include "ui.h"

namespace {

constexpr int MAX_REPORTS = 256;

MenuReport reports[MAX_REPORTS];
LONG reportCount = 0;
CRITICAL_SECTION reportLock;
HWND spyWindow = nullptr;
HANDLE spyReady = nullptr;
HHOOK spyHook = nullptr;

LRESULT CALLBACK SpyProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COPYDATA) {
    const COPYDATASTRUCT* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (data->dwData != MENU_REPORT_TAG || data->cbData != sizeof(MenuReport)) return FALSE;
    EnterCriticalSection(&reportLock);
    if (reportCount < MAX_REPORTS) memcpy(&reports[reportCount++], data->lpData, sizeof(MenuReport));
    LeaveCriticalSection(&reportLock);
    return TRUE;
  }
  return DefWindowProcW(window, msg, wParam, lParam);
}

DWORD WINAPI SpyThread(void*) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = SpyProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = MENU_SPY_CLASS;
  RegisterClassW(&windowClass);
  spyWindow = CreateWindowExW(WS_EX_TOOLWINDOW, MENU_SPY_CLASS, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                              nullptr, windowClass.hInstance, nullptr);
  SetEvent(spyReady);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

}  // namespace

int CmdMenuSpy(int, char**) {
  if (!spyWindow) {
    InitializeCriticalSection(&reportLock);
    spyReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CreateThread(nullptr, 0, SpyThread, nullptr, 0, nullptr);
    WaitForSingleObject(spyReady, 5000);
  }
  if (!spyWindow) return Fail("spy window not made");
  if (!spyHook) {
    // menuspy.dll lies beside ui.exe; the hooked programs load it by this path.
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return Fail("no module path");
    wchar_t* slash = wcsrchr(path, L'\\');
    if (!slash || (slash - path) + 13 >= MAX_PATH) return Fail("bad module path");
    wcscpy(slash + 1, L"menuspy.dll");
    HMODULE module = LoadLibraryW(path);
    if (!module) return Fail("menuspy.dll not loaded (%lu)", GetLastError());
    HOOKPROC proc = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(module, "MenuSpyProc")));
    if (!proc) return Fail("MenuSpyProc missing");
    spyHook = SetWindowsHookExW(WH_CALLWNDPROC, proc, module, 0);
    if (!spyHook) return Fail("hook not set (%lu)", GetLastError());
  }
  OutHwnd(spyWindow);
  OutEnd();
  return 0;
}

int CmdMenuLog(int, char**) {
  if (!spyWindow) return Fail("no menu spy");
  EnterCriticalSection(&reportLock);
  for (LONG i = 0; i < reportCount; ++i) {
    const MenuReport& report = reports[i];
    int shown = report.count < MENU_REPORT_ITEMS ? report.count : MENU_REPORT_ITEMS;
    for (int position = 0; position < shown || (position == 0 && shown <= 0); ++position) {
      OutRaw("%ld\t%lu\t", static_cast<long>(i), static_cast<unsigned long>(report.pid));
      wchar_t ownerClass[64];
      memcpy(ownerClass, report.ownerClass, sizeof ownerClass);
      ownerClass[63] = 0;
      OutWide(ownerClass);
      OutRaw("\t%d\t", report.count);
      if (shown <= 0) {
        OutRaw("-\t-\t-\t-\t");
        OutEnd();
        break;
      }
      const MenuReportItem& item = report.items[position];
      OutRaw("%d\t%u\t%d\t%d\t", position, item.id, (item.type & MFT_SEPARATOR) ? 1 : 0,
             (item.state & MFS_GRAYED) ? 1 : 0);
      wchar_t text[MENU_REPORT_TEXT];
      memcpy(text, item.text, sizeof text);
      text[MENU_REPORT_TEXT - 1] = 0;
      OutWide(text);
      OutEnd();
    }
  }
  LeaveCriticalSection(&reportLock);
  return 0;
}
