// menuspy.dll: a WH_CALLWNDPROC hook that ui.exe sets for every program of the
// prefix. When a window is sent WM_INITMENUPOPUP, the hook reads that menu inside
// the program (another process cannot read it under Wine) and hands its items
// to ui.exe's spy window. It changes nothing in the program.
#include <string.h>

#include "menu_report.h"

namespace {

void Report(HWND owner, HMENU menu) {
  HWND spy = FindWindowW(MENU_SPY_CLASS, nullptr);
  if (spy == nullptr) return;
  static MenuReport report;
  memset(&report, 0, sizeof report);
  report.pid = GetCurrentProcessId();
  GetClassNameW(owner, report.ownerClass, 64);
  report.count = GetMenuItemCount(menu);
  for (int i = 0; i < report.count && i < MENU_REPORT_ITEMS; ++i) {
    MenuReportItem& item = report.items[i];
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
    info.dwTypeData = item.text;
    info.cch = MENU_REPORT_TEXT - 1;
    if (GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) {
      item.id = info.wID;
      item.type = info.fType;
      item.state = info.fState;
    }
    item.text[MENU_REPORT_TEXT - 1] = 0;
  }
  COPYDATASTRUCT data = {MENU_REPORT_TAG, sizeof report, &report};
  DWORD_PTR result = 0;
  SendMessageTimeoutW(spy, WM_COPYDATA, reinterpret_cast<WPARAM>(owner),
                      reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 2000, &result);
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK MenuSpyProc(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const CWPSTRUCT* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (message->message == WM_INITMENUPOPUP) Report(message->hwnd, reinterpret_cast<HMENU>(message->wParam));
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
