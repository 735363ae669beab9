// A second program with low-level hooks of its own and a visible window, to
// see what Velkan.dll passes on. Started before the host hooks, its hooks sit
// behind the library's in the chain, so a swallowed key never reaches them.
//   LL-KEY vk=0x7b scan=0x58 up=0 flags=0x10 extra=0 t=<us>
//   LL-MOUSE msg=0x200 x=640 y=512 data=0x0 extra=0 t=<us>
//   WND-KEY msg=0x100 vk=0x7b lp=0x00580001 t=<us>   (the window's own key messages)
// Ends on WM_CLOSE (the injector's probe-quit).
#include "hook_check.h"

namespace {

LRESULT CALLBACK ProbeKeyboard(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const KBDLLHOOKSTRUCT* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    CHECK_LINE("LL-KEY vk=0x%02lx scan=0x%02lx up=%d flags=0x%02lx extra=%llu t=%lld", info->vkCode, info->scanCode,
               (info->flags & LLKHF_UP) ? 1 : 0, info->flags, static_cast<unsigned long long>(info->dwExtraInfo),
               NowMicros());
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK ProbeMouse(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const MSLLHOOKSTRUCT* info = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
    CHECK_LINE("LL-MOUSE msg=0x%03llx x=%ld y=%ld data=0x%lx extra=%llu t=%lld",
               static_cast<unsigned long long>(wParam), info->pt.x, info->pt.y, info->mouseData,
               static_cast<unsigned long long>(info->dwExtraInfo), NowMicros());
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK ProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      CHECK_LINE("WND-KEY msg=0x%03x vk=0x%02llx lp=0x%08llx t=%lld", message, static_cast<unsigned long long>(wParam),
                 static_cast<unsigned long long>(lParam) & 0xFFFFFFFFull, NowMicros());
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

int main() {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = ProbeProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kProbeClass;
  RegisterClassA(&windowClass);
  HWND window = CreateWindowExA(0, kProbeClass, kProbeClass, WS_OVERLAPPEDWINDOW, 100, 100, 300, 200, nullptr,
                                nullptr, instance, nullptr);
  if (window == nullptr) {
    CHECK_LINE("ERROR no window");
    return 3;
  }
  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
  SetFocus(window);

  HHOOK keyboard = SetWindowsHookExA(WH_KEYBOARD_LL, ProbeKeyboard, instance, 0);
  HHOOK mouse = SetWindowsHookExA(WH_MOUSE_LL, ProbeMouse, instance, 0);
  CHECK_LINE("PROBE ready keyboard=%d mouse=%d focus=%d", keyboard != nullptr, mouse != nullptr,
             GetForegroundWindow() == window);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  if (mouse) UnhookWindowsHookEx(mouse);
  if (keyboard) UnhookWindowsHookEx(keyboard);
  return 0;
}
