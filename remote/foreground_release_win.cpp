// The releases of a connection's end injected once more when they may have been
// lost at the window in front, as soon as a window they reach comes to the front.
#include "held_input.h"
#include "remote_state_win.h"

static HWINEVENTHOOK foregroundHook;

// The integrity level of a process's token; false when it cannot be read.
static bool ReadIntegrityLevel(HANDLE process, DWORD* level) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
  // A mandatory label with its one-authority SID; DWORD storage keeps it aligned.
  DWORD buffer[32];
  DWORD length = 0;
  bool known = false;
  if (GetTokenInformation(token, TokenIntegrityLevel, buffer, sizeof buffer, &length)) {
    PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer)->Label.Sid;
    if (IsValidSid(sid) && *GetSidSubAuthorityCount(sid) > 0) {
      *level = *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1u);
      known = true;
    }
  }
  CloseHandle(token);
  return known;
}

// Whether injected input may be lost at the window in front: no window of this
// desktop is in front (the secure desktop of a UAC prompt, the lock screen), or
// its program's integrity level is above this program's or cannot be read.
// Without integrity levels (before Windows Vista) every window is reached.
static bool FrontMayBeUnreached() {
  DWORD own = 0;
  if (!ReadIntegrityLevel(GetCurrentProcess(), &own)) return false;
  HWND front = GetForegroundWindow();
  if (front == nullptr) return true;
  DWORD processId = 0;
  GetWindowThreadProcessId(front, &processId);
  if (processId == GetCurrentProcessId()) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) return true;
  DWORD level = 0;
  bool known = ReadIntegrityLevel(process, &level);
  CloseHandle(process);
  return !known || level > own;
}

// Out of context: called on the GUI thread, which installed the hook, from its
// message loop. The front may have changed again since the event; what counts
// is the window in front now.
static void CALLBACK OnForegroundChange(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD) {
  if (ReleaseAgainArmed() && !FrontMayBeUnreached()) ReleaseAgainIfArmed();
}

void ReleaseAgainIfFrontUnreached() {
  if (!FrontMayBeUnreached()) return;
  ArmReleaseAgain();
  if (foregroundHook == nullptr) {
    foregroundHook = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                                     OnForegroundChange, 0, 0,
                                     WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
  }
}
