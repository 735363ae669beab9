// A stand-in for the system's wtsapi32.dll, put beside Velkan.exe by a test:
// it refuses the first session notification registrations, as the session
// services do before they have started, then takes them, and delivers a lock
// to the windows it took when the test asks. Each call is a line of
// wtsapi32.log in the current folder:
//   REGISTER window=0x... answer=0|1 tick=<GetTickCount>
//   UNREGISTER window=0x... answer=0|1 tick=<ms>
//   LOCK posted=<windows> tick=<ms>
// A message STANDIN_LOCK to the stand-in's hidden window (class
// VelkanWtsStandIn, made at the first registration, on the caller's thread)
// posts WM_WTSSESSION_CHANGE with WTS_SESSION_LOCK to every window registered.
#include <windows.h>
#include <wtsapi32.h>
#include <stdio.h>

namespace {

constexpr int REFUSALS = 2;
constexpr UINT STANDIN_LOCK = WM_APP + 1;
constexpr int MAX_WINDOWS = 8;
constexpr char STANDIN_CLASS[] = "VelkanWtsStandIn";

// Only the thread that registers (Velkan's GUI thread) touches these.
int calls;
HWND registered[MAX_WINDOWS];
HWND standIn;

void Log(const char* what, HWND window, int answer) {
  FILE* log = fopen("wtsapi32.log", "a");
  if (log == nullptr) return;
  fprintf(log, "%s window=%p answer=%d tick=%lu\n", what, static_cast<void*>(window), answer, GetTickCount());
  fclose(log);
}

LRESULT CALLBACK StandInProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != STANDIN_LOCK) return DefWindowProcA(window, message, wParam, lParam);
  int posted = 0;
  for (HWND target : registered) {
    if (target != nullptr && PostMessageA(target, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 1)) ++posted;
  }
  FILE* log = fopen("wtsapi32.log", "a");
  if (log != nullptr) {
    fprintf(log, "LOCK posted=%d tick=%lu\n", posted, GetTickCount());
    fclose(log);
  }
  return posted;
}

void MakeStandInWindow() {
  if (standIn != nullptr) return;
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = StandInProc;
  windowClass.hInstance = GetModuleHandleA("wtsapi32.dll");
  windowClass.lpszClassName = STANDIN_CLASS;
  RegisterClassA(&windowClass);
  standIn = CreateWindowExA(WS_EX_TOOLWINDOW, STANDIN_CLASS, STANDIN_CLASS, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                            windowClass.hInstance, nullptr);
}

}  // namespace

extern "C" {

__declspec(dllexport) BOOL WINAPI WTSRegisterSessionNotification(HWND window, DWORD flags) {
  (void)flags;
  MakeStandInWindow();
  if (++calls <= REFUSALS) {
    Log("REGISTER", window, 0);
    SetLastError(RPC_S_INVALID_BINDING);
    return FALSE;
  }
  for (HWND& slot : registered) {
    if (slot == nullptr || slot == window) {
      slot = window;
      Log("REGISTER", window, 1);
      return TRUE;
    }
  }
  Log("REGISTER", window, 0);
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return FALSE;
}

__declspec(dllexport) BOOL WINAPI WTSUnRegisterSessionNotification(HWND window) {
  for (HWND& slot : registered) {
    if (slot == window) {
      slot = nullptr;
      Log("UNREGISTER", window, 1);
      return TRUE;
    }
  }
  Log("UNREGISTER", window, 0);
  return FALSE;
}

}  // extern "C"
