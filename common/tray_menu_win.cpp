// The tray menu: emptied and refilled on every click, shown at the cursor.
#include "platform_win.h"

void EmptyTrayMenu(HMENU menu, int positions) {
  // Missing positions are skipped by DeleteMenu, so a short menu empties too.
  for (int position = positions - 1; position >= 0; --position) {
    DeleteMenu(menu, static_cast<UINT>(position), MF_BYPOSITION);
  }
}

void ShowTrayMenu(HMENU menu, int positions, const TrayMenuItem* items, int count, HWND owner) {
  EmptyTrayMenu(menu, positions);
  for (int i = 0; i < count; ++i) {
    if (items[i].text == nullptr) {
      AppendMenuA(menu, MF_SEPARATOR, items[i].id, nullptr);
    } else if (AnsiIsJapanese()) {
      AppendMenuA(menu, MF_STRING, items[i].id, items[i].text);
    } else {
      // The texts are code page 932; another ANSI code page would garble them.
      wchar_t wide[64];  // the longest item is a few dozen characters
      WideFrom932(items[i].text, wide, 64);
      AppendMenuW(menu, MF_STRING, items[i].id, wide);
    }
  }
  POINT cursor = {};
  GetCursorPos(&cursor);
  // Without the foreground the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(owner);
  TrackPopupMenu(menu, TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, owner, nullptr);
  // A benign message forces the task switch that keeps the next right click's
  // menu from closing at once (the documented remedy for tray menus).
  PostMessageA(owner, WM_NULL, 0, 0);
}
