// The status dialog: every registered remote PC with its number, name and the
// result of the last availability check, as a snapshot taken when it opens.
#include "status_dialog.h"

#include "check_driver.h"
#include "dialog_layout.h"
#include "resource.h"
#include "status_lines.h"

HWND statusDialog;

// The layout in 96-dpi pixels.
constexpr int DIALOG_WIDTH = 860, DIALOG_HEIGHT = 600;
constexpr int LIST_X = 20, LIST_Y = 20, LIST_WIDTH = 813, LIST_HEIGHT = 485;
constexpr int BUTTON_X = 390, BUTTON_Y = 520, BUTTON_WIDTH = 85, BUTTON_HEIGHT = 30;

static void PlaceScaled(HWND window, DpiScale scale, int x, int y, int width, int height) {
  MoveWindow(window, Scaled(x, scale.x), Scaled(y, scale.y), Scaled(width, scale.x), Scaled(height, scale.y), TRUE);
}

static void InitStatusDialog(HWND dialog) {
  const DpiScale scale = ReadDpiScale();
  statusDialog = dialog;
  PlaceScaled(dialog, scale, 0, 0, DIALOG_WIDTH, DIALOG_HEIGHT);
  SetWindowTextA(dialog, "リモートＰＣ起動状況");
  PlaceScaled(GetDlgItem(dialog, IDC_STATUS_LIST), scale, LIST_X, LIST_Y, LIST_WIDTH, LIST_HEIGHT);
  PlaceScaled(GetDlgItem(dialog, IDOK), scale, BUTTON_X, BUTTON_Y, BUTTON_WIDTH, BUTTON_HEIGHT);
  CentreOnDesktopAndShow(dialog);
  SetForegroundWindow(dialog);
  FillStatusList(GetDlgItem(dialog, IDC_STATUS_LIST));
}

static INT_PTR CALLBACK StatusDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      InitStatusDialog(dialog);
      return TRUE;  // the dialog manager sets the default focus
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

void ShowStatusDialog() {
  // Checks only when no full check has been done since checkDone was cleared.
  RunAvailabilityCheck();
  DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_STATUS), nullptr, StatusDialogProc, 0);
  statusDialog = nullptr;
}

void FillStatusList(HWND listBox) {
  SendMessageA(listBox, LB_RESETCONTENT, 0, 0);
  char line[STATUS_LINE_BYTES];
  for (int k = 0, lines = StatusLineCount(); k < lines; ++k) {
    FormatStatusLine(k, line, sizeof line);
    SendMessageA(listBox, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
  }
}
