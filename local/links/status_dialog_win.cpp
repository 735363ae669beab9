// The status dialog: every registered remote PC with its number, name and the
// result of the last availability check, as a snapshot taken when it opens.
#include "status_dialog_win.h"

#include "check_driver.h"
#include "dialog_layout_win.h"
#include "resource.h"
#include "status_lines.h"

// One run of the status dialog: its window and the scale it is laid out at.
// ShowStatusDialog holds it for the run and hands it to the dialog.
struct StatusDialog {
  HWND dialog = nullptr;
  DpiScale scale = {1.0, 1.0};
};

// The run under way, null while no dialog is open: how the tray finds it.
static StatusDialog* openStatus;

HWND StatusDialogWindow() { return openStatus != nullptr ? openStatus->dialog : nullptr; }

// The layout in 96-dpi pixels.
constexpr LayoutBox DIALOG_BOX = {0, 0, 0, 860, 600};
constexpr LayoutBox LIST_BOX = {IDC_STATUS_LIST, 20, 20, 813, 485};
constexpr LayoutBox BUTTON_BOX = {IDOK, 390, 520, 85, 30};

static void InitStatusDialog(HWND dialog, StatusDialog& run) {
  run.scale = ReadDpiScale();
  run.dialog = dialog;
  PlaceScaledBox(dialog, DIALOG_BOX, run.scale);
  SetWindowTextA(dialog, "リモートＰＣ起動状況");
  PlaceScaledBox(GetDlgItem(dialog, LIST_BOX.id), LIST_BOX, run.scale);
  PlaceScaledBox(GetDlgItem(dialog, BUTTON_BOX.id), BUTTON_BOX, run.scale);
  CentreOnDesktopAndShow(dialog);
  SetForegroundWindow(dialog);
  FillStatusList(GetDlgItem(dialog, IDC_STATUS_LIST));
}

static INT_PTR CALLBACK StatusDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      InitStatusDialog(dialog, *reinterpret_cast<StatusDialog*>(lParam));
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
  StatusDialog run;
  openStatus = &run;
  DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_STATUS), nullptr, StatusDialogProc,
                  reinterpret_cast<LPARAM>(&run));
  openStatus = nullptr;
}

void FillStatusList(HWND listBox) {
  SendMessageA(listBox, LB_RESETCONTENT, 0, 0);
  char line[STATUS_LINE_BYTES];
  for (int k = 0, lines = StatusLineCount(); k < lines; ++k) {
    FormatStatusLine(k, line, sizeof line);
    SendMessageA(listBox, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
  }
}
