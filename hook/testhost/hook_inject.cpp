// Injects input as "the user" (or with a mark) and drives the host, one
// command after the other, printing a line per injected event with the time
// the call started and how long it took:
//   key VK SCAN FLAGS EXTRA        keybd_event
//   mouse FLAGS DX DY DATA EXTRA   mouse_event
//   burst N VK SCAN GAP_MS         N presses and releases, GAP_MS apart
//   wait MS
//   set CONNECTED HOTKEY SELECT MODIFIERS   host calls SetSet (waits for it)
//   block MS                       host's GUI thread sleeps MS inside a handler
//   rehook | unload | reload | quit   host commands (see hook_check.h)
//   probe-quit                     ends the probe
// Numbers take C notation (0x58, 88).
#include <stdlib.h>
#include <string.h>

#include "hook_check.h"

namespace {

unsigned long Number(const char* text) { return strtoul(text, nullptr, 0); }

void InjectKey(unsigned long vk, unsigned long scan, unsigned long flags, unsigned long extra) {
  long long start = NowMicros();
  keybd_event(static_cast<BYTE>(vk), static_cast<BYTE>(scan), flags, static_cast<ULONG_PTR>(extra));
  long long took = NowMicros() - start;
  CHECK_LINE("INJECT key vk=0x%02lx scan=0x%02lx flags=0x%lx extra=%lu t=%lld took=%lld", vk, scan, flags, extra, start,
             took);
}

HWND FindHost() { return FindWindowA(kHostClass, nullptr); }

// Waits for the host so that later input meets the new state.
bool SendToHost(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND host = FindHost();
  DWORD_PTR result = 0;
  if (host == nullptr || !SendMessageTimeoutA(host, message, wParam, lParam, SMTO_NORMAL, 10000, &result)) {
    CHECK_LINE("ERROR host not reached");
    return false;
  }
  return true;
}

bool PostToHost(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND host = FindHost();
  if (host == nullptr || !PostMessageA(host, message, wParam, lParam)) {
    CHECK_LINE("ERROR host not reached");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int failures = 0;
  for (int i = 1; i < argc; ++i) {
    const char* command = argv[i];
    int left = argc - i - 1;
    if (strcmp(command, "key") == 0 && left >= 4) {
      InjectKey(Number(argv[i + 1]), Number(argv[i + 2]), Number(argv[i + 3]), Number(argv[i + 4]));
      i += 4;
    } else if (strcmp(command, "mouse") == 0 && left >= 5) {
      unsigned long flags = Number(argv[i + 1]);
      long dx = strtol(argv[i + 2], nullptr, 0);
      long dy = strtol(argv[i + 3], nullptr, 0);
      long data = strtol(argv[i + 4], nullptr, 0);
      unsigned long extra = Number(argv[i + 5]);
      long long start = NowMicros();
      mouse_event(flags, static_cast<DWORD>(dx), static_cast<DWORD>(dy), static_cast<DWORD>(data),
                  static_cast<ULONG_PTR>(extra));
      long long took = NowMicros() - start;
      CHECK_LINE("INJECT mouse flags=0x%lx dx=%ld dy=%ld data=%ld extra=%lu t=%lld took=%lld", flags, dx, dy, data,
                 extra, start, took);
      i += 5;
    } else if (strcmp(command, "burst") == 0 && left >= 4) {
      unsigned long count = Number(argv[i + 1]);
      unsigned long vk = Number(argv[i + 2]);
      unsigned long scan = Number(argv[i + 3]);
      DWORD gap = static_cast<DWORD>(Number(argv[i + 4]));
      for (unsigned long n = 0; n < count; ++n) {
        InjectKey(vk, scan, 0, 0);
        InjectKey(vk, scan, KEYEVENTF_KEYUP, 0);
        if (gap > 0) Sleep(gap);
      }
      i += 4;
    } else if (strcmp(command, "wait") == 0 && left >= 1) {
      Sleep(static_cast<DWORD>(Number(argv[i + 1])));
      i += 1;
    } else if (strcmp(command, "set") == 0 && left >= 4) {
      LPARAM block = static_cast<LPARAM>(Number(argv[i + 2]) & 0xFF) |
                     static_cast<LPARAM>(Number(argv[i + 3]) & 0xFF) << 8 |
                     static_cast<LPARAM>(Number(argv[i + 4]) & 0xFF) << 16;
      if (!SendToHost(CMD_SETSET, static_cast<WPARAM>(Number(argv[i + 1])), block)) ++failures;
      i += 4;
    } else if (strcmp(command, "block") == 0 && left >= 1) {
      if (!PostToHost(CMD_BLOCK, 0, static_cast<LPARAM>(Number(argv[i + 1])))) ++failures;
      CHECK_LINE("INJECT block posted t=%lld", NowMicros());
      i += 1;
    } else if (strcmp(command, "rehook") == 0) {
      if (!SendToHost(CMD_REHOOK, 0, 0)) ++failures;
    } else if (strcmp(command, "unload") == 0) {
      if (!SendToHost(CMD_UNLOAD, 0, 0)) ++failures;
    } else if (strcmp(command, "reload") == 0) {
      if (!SendToHost(CMD_RELOAD, 0, 0)) ++failures;
    } else if (strcmp(command, "quit") == 0) {
      if (!PostToHost(CMD_QUIT, 0, 0)) ++failures;
    } else if (strcmp(command, "probe-quit") == 0) {
      HWND probe = FindWindowA(kProbeClass, nullptr);
      if (probe == nullptr || !PostMessageA(probe, WM_CLOSE, 0, 0)) ++failures;
    } else {
      CHECK_LINE("ERROR bad command %s", command);
      return 2;
    }
  }
  return failures == 0 ? 0 : 1;
}
