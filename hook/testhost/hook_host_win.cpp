// Loads Velkan.dll, hooks on a hidden window of its own and prints every
// message the library posts to it, one line each:
//   SWITCH wp=0x0 lp=9991 t=<us>
//   KEY vk=0x41 scan=0x1e ext=0 up=0 lp=0x001e0001 t=<us>
//   MOUSE msg=0x200 x=640 y=512 lp=0x02000280 t=<us>
// Usage: hook_host.exe <path of Velkan.dll> [connected hotkey select modifiers]
// The tests drive it further with the CMD_* messages of hook_check_win.h.
#include <stdlib.h>

#include "hook_check_win.h"
#include "hook_contract.h"
#include "platform_win.h"

#include <tlhelp32.h>

namespace {

const char* libraryPath;
HMODULE library;
HookExports hook;
HWND hostWindow;
HookWatch watch;
constexpr UINT_PTR WATCH_TIMER = 1;

// WM_QUIT to every other thread of this process: the host has no thread
// of its own besides this one, so it reaches the library's hook thread.
int DropHookThread() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  int posted = 0;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != GetCurrentProcessId() || entry.th32ThreadID == GetCurrentThreadId()) continue;
    if (PostThreadMessageA(entry.th32ThreadID, WM_QUIT, 0, 0)) ++posted;
    entry.dwSize = sizeof entry;
  }
  CloseHandle(snapshot);
  return posted;
}

// Whether the library is still mapped after FreeLibrary.
int LibraryMapped() { return GetModuleHandleA("Velkan.dll") != nullptr ? 1 : 0; }

// 0 = loaded with all five exports.
int LoadHookLibrary() {
  library = LoadLibraryA(libraryPath);
  if (library == nullptr) {
    CHECK_LINE("ERROR LoadLibrary %s failed (%lu)", libraryPath, GetLastError());
    return 4;
  }
  if (!ResolveHookExports(library, &hook)) {
    CHECK_LINE("ERROR missing export");
    return 5;
  }
  return 0;
}

// Passes a block that the host changes right after the call, as Velkan does.
int CallSetSet(unsigned connected, unsigned hotkey, unsigned select, unsigned modifiers) {
  unsigned char block[5] = {static_cast<unsigned char>(hotkey), static_cast<unsigned char>(select), 1, 16,
                            static_cast<unsigned char>(modifiers)};
  int result = hook.SetSet(static_cast<unsigned char>(connected), 0, block);
  block[0] = 0;
  block[1] = 0;
  block[4] = 0;
  CHECK_LINE("SETSET connected=%u hotkey=0x%02x select=0x%02x modifiers=%u result=%d t=%lld", connected, hotkey,
             select, modifiers, result, NowMicros());
  return result;
}

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case MSG_SWITCH:
      CHECK_LINE("SWITCH wp=0x%llx lp=%lld t=%lld", static_cast<unsigned long long>(wParam),
                 static_cast<long long>(lParam), NowMicros());
      return 0;
    case MSG_KEY: {
      unsigned long long p = static_cast<unsigned long long>(lParam);
      CHECK_LINE("KEY vk=0x%02llx scan=0x%02llx ext=%llu up=%llu lp=0x%08llx t=%lld",
                 static_cast<unsigned long long>(wParam), p >> 16 & 0xFF, p >> 24 & 1, p >> 31 & 1, p, NowMicros());
      return 0;
    }
    case MSG_MOUSE: {
      unsigned long long p = static_cast<unsigned long long>(lParam);
      CHECK_LINE("MOUSE msg=0x%03llx x=%d y=%d lp=0x%08llx t=%lld", static_cast<unsigned long long>(wParam),
                 static_cast<short>(p & 0xFFFF), static_cast<short>(p >> 16 & 0xFFFF), p, NowMicros());
      return 0;
    }
    case CMD_SETSET:
      CallSetSet(static_cast<unsigned>(wParam), static_cast<unsigned>(lParam & 0xFF),
                 static_cast<unsigned>(lParam >> 8 & 0xFF), static_cast<unsigned>(lParam >> 16 & 0xFF));
      return 0;
    case CMD_BLOCK:
      CHECK_LINE("BLOCK start ms=%lld t=%lld", static_cast<long long>(lParam), NowMicros());
      Sleep(static_cast<DWORD>(lParam));
      CHECK_LINE("BLOCK end t=%lld", NowMicros());
      return 0;
    case CMD_REHOOK: {
      int reset = library != nullptr ? hook.ResetHook() : -1;
      int again = library != nullptr ? hook.SetHook(window) : -1;
      CHECK_LINE("REHOOK reset=%d sethook=%d t=%lld", reset, again, NowMicros());
      return 0;
    }
    case CMD_UNLOAD:
      // Without ResetHook: the library must not leave a hook in freed code.
      if (library != nullptr) FreeLibrary(library);
      library = nullptr;
      CHECK_LINE("UNLOAD mapped=%d t=%lld", LibraryMapped(), NowMicros());
      return 0;
    case CMD_RELOAD: {
      if (library == nullptr) return 0;
      int reset = hook.ResetHook();
      FreeLibrary(library);
      library = nullptr;
      int mapped = LibraryMapped();
      int loaded = LoadHookLibrary();
      int hooked = loaded == 0 ? hook.SetHook(window) : -1;
      CHECK_LINE("RELOAD reset=%d mapped-between=%d load=%d sethook=%d t=%lld", reset, mapped, loaded, hooked,
                 NowMicros());
      return 0;
    }
    case CMD_WATCH:
      StartHookWatch(&watch, GetTickCount());
      SetTimer(window, WATCH_TIMER, static_cast<UINT>(lParam), nullptr);
      CHECK_LINE("WATCH ms=%lld t=%lld", static_cast<long long>(lParam), NowMicros());
      return 0;
    case WM_TIMER: {
      if (wParam != WATCH_TIMER || library == nullptr) return 0;
      int result = RehookIfRemoved(&watch, hook, window, nullptr);
      if (result != 0) CHECK_LINE("REHOOKED result=%d t=%lld", result, NowMicros());
      return 0;
    }
    case CMD_DROP:
      CHECK_LINE("DROP posted=%d t=%lld", DropHookThread(), NowMicros());
      return 0;
    case CMD_ASK:
      CHECK_LINE("ASK which=%lld answer=%d t=%lld", static_cast<long long>(lParam),
                 library != nullptr ? hook.getkeyflg(static_cast<int>(lParam)) : -1, NowMicros());
      return 0;
    case CMD_QUIT: {
      int first = library != nullptr ? hook.ResetHook() : -1;
      int second = library != nullptr ? hook.ResetHook() : -1;
      if (library != nullptr) FreeLibrary(library);
      library = nullptr;
      CHECK_LINE("QUIT reset=%d reset-again=%d mapped=%d t=%lld", first, second, LibraryMapped(), NowMicros());
      PostQuitMessage(0);
      return 0;
    }
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

unsigned Number(const char* text) { return static_cast<unsigned>(strtoul(text, nullptr, 0)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 6) {
    CHECK_LINE("usage: hook_host.exe <Velkan.dll> [connected hotkey select modifiers]");
    return 2;
  }
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = HostProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = HOST_CLASS;
  RegisterClassA(&windowClass);
  hostWindow = CreateWindowExA(WS_EX_TOOLWINDOW, HOST_CLASS, HOST_CLASS, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                               windowClass.hInstance, nullptr);
  if (hostWindow == nullptr) {
    CHECK_LINE("ERROR no window");
    return 3;
  }

  libraryPath = argv[1];
  int loaded = LoadHookLibrary();
  if (loaded != 0) return loaded;

  long long before = NowMicros();
  int hooked = hook.SetHook(hostWindow);
  long long took = NowMicros() - before;
  int again = hook.SetHook(hostWindow);
  int withoutWindow = hook.SetHook(nullptr);
  if (argc == 6) CallSetSet(Number(argv[2]), Number(argv[3]), Number(argv[4]), Number(argv[5]));
  CHECK_LINE("READY sethook=%d sethook-again=%d sethook-null=%d sethook-us=%lld version=%d setmpos=%d", hooked, again,
             withoutWindow, took, hook.getkeyflg(0), hook.SetMPos(1, 2));
  if (hooked != 0) return 6;

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  DestroyWindow(hostWindow);
  return 0;
}
