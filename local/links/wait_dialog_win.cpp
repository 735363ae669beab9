// The please-wait dialog of the full check. It runs in a thread of its own so
// that it stays responsive while the GUI thread waits for the check workers.
#include <stdint.h>

#include <atomic>

#include "availability_win.h"
#include "check_seam.h"
#include "main_window_win.h"
#include "resource.h"

// The wait dialog's state, shared by the GUI thread (the check driver) and the
// dialog's own thread. What one dialog's thread keeps to itself is its
// WaitDialogRun below.
struct WaitDialogState {
  // The dialog while it exists: set and cleared by the dialog's thread, polled
  // by the GUI thread.
  std::atomic<HWND> dialog{nullptr};
  // The dialog's thread: GUI thread only; closed by ReleaseWaitThread alone.
  HANDLE thread = nullptr;
  // Every full check has a number. A dialog created after its check asked it
  // to end (its thread started late) ends itself at once, so no driver ever
  // waits for a dialog and none is left standing. Both written by the GUI
  // thread, read by the dialog's thread.
  std::atomic<unsigned> latestCheck{0};
  std::atomic<unsigned> endedCheck{0};
};
static WaitDialogState waitState;

constexpr UINT WAIT_END = WM_APP + 1;  // the driver's end of the dialog, result 1
// How long the driver waits at most for a dialog it has told to end; only a
// safety net, beyond the 2 s that hiding a window can take under Wine without a
// window manager.
constexpr DWORD END_WAIT_LIMIT_MS = 5000;
constexpr DWORD ABANDON_WAIT_MS = 100;

// One dialog's run, kept by its thread and handed to the dialog.
struct WaitDialogRun {
  unsigned check;
  HWND dialog;
  bool registered;  // this dialog is the one in waitState.dialog
};

static INT_PTR CALLBACK WaitDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      WaitDialogRun* run = reinterpret_cast<WaitDialogRun*>(lParam);
      run->dialog = dialog;
      // Only one wait dialog at a time; a second one (of a thread so late that the
      // next check has begun) ends at once.
      HWND none = nullptr;
      run->registered = waitState.dialog.compare_exchange_strong(none, dialog);
      SetWindowTextA(dialog, programName);
      SetForegroundWindow(dialog);
      // The dialog is stored before endedCheck is read, and EndWaitDialog stores
      // endedCheck before it reads the dialog: one of the two sees the other.
      if (!run->registered || waitState.endedCheck.load() >= run->check) EndDialog(dialog, 1);
      return TRUE;
    }
    case WM_CTLCOLORSTATIC: {
      if (GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) != IDC_WAIT_TEXT) return FALSE;
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, RGB(0, 0, 255));
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<INT_PTR>(GetStockObject(HOLLOW_BRUSH));
    }
    case WAIT_END:
      EndDialog(dialog, 1);
      return TRUE;
    case WM_CLOSE:
      EndDialog(dialog, 0);
      return TRUE;
  }
  return FALSE;
}

static DWORD WINAPI WaitDialogThread(LPVOID parameter) {
  WaitDialogRun run = {static_cast<unsigned>(reinterpret_cast<uintptr_t>(parameter)), nullptr, false};
  DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_WAIT), nullptr, WaitDialogProc,
                  reinterpret_cast<LPARAM>(&run));
  if (run.registered) {
    HWND mine = run.dialog;
    waitState.dialog.compare_exchange_strong(mine, nullptr);
  }
  // A late thread of an earlier check leaves a running check's flag alone.
  if (run.check == waitState.latestCheck.load()) checkRunning.store(0);
  SendMessageA(mainWindow, MSG_WORKER_DONE, 0, 0);
  return 0;
}

void StartWaitDialog() {
  const unsigned check = waitState.latestCheck.fetch_add(1) + 1;
  // When the thread cannot be started the check runs without its dialog.
  waitState.thread = CreateThread(nullptr, 0, WaitDialogThread,
                                  reinterpret_cast<LPVOID>(static_cast<uintptr_t>(check)), 0, nullptr);
}

void ShowWaitDialog() {
  HWND dialog = waitState.dialog.load();
  // Posted: the GUI thread must not wait on the dialog's thread.
  if (dialog != nullptr) ShowWindowAsync(dialog, SW_SHOW);
}

void EndWaitDialog() {
  waitState.endedCheck.store(waitState.latestCheck.load());
  HWND dialog = waitState.dialog.load();
  if (dialog != nullptr) {
    if (!PostMessageA(dialog, WAIT_END, 0, 0)) EndDialog(dialog, 1);
    const DWORD start = GetTickCount();
    while (waitState.dialog.load() != nullptr && GetTickCount() - start < END_WAIT_LIMIT_MS) Sleep(1);
  }
  ReleaseWaitThread();
}

void ReleaseWaitThread() {
  if (waitState.thread == nullptr) return;
  CloseHandle(waitState.thread);
  waitState.thread = nullptr;
}

void AbandonWaitDialog() {
  HWND dialog = waitState.dialog.load();
  if (dialog == nullptr) return;
  SendMessageA(dialog, WM_CLOSE, 0, 0);
  Sleep(ABANDON_WAIT_MS);
}
