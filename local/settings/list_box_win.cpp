// The list box 1012 of the open settings dialog.
#include "list_box.h"

#include "platform_win.h"
#include "resource.h"
#include "settings_dialog_win.h"

static HWND List() { return GetDlgItem(SettingsDialogWindow(), IDC_SET_LIST); }

int ListBoxLineCount() { return static_cast<int>(SendMessageA(List(), LB_GETCOUNT, 0, 0)); }

void ListBoxDeleteLine(int index) { SendMessageA(List(), LB_DELETESTRING, index, 0); }

void ListBoxInsertLine(int index, const char* line) {
  SendMessageA(List(), LB_INSERTSTRING, index, reinterpret_cast<LPARAM>(line));
}

void ListBoxSelect(int index) { SendMessageA(List(), LB_SETCURSEL, index, 0); }
