// Input forwarding's platform calls on Windows.
#include "forward_seam.h"

#include "main_window_win.h"
#include "platform_win.h"

void SendRecord(Socket s, const uint8_t* bytes, int length) {
  SendUntilAccepted(static_cast<SOCKET>(s), bytes, length, 0);
}

void InjectLocalKey(uint8_t vk, uint8_t scan, uint32_t flags, uintptr_t extra) {
  keybd_event(vk, scan, flags, extra);
}

uint8_t MapScanToVk(uint8_t scan) {
  return static_cast<uint8_t>(MapVirtualKeyA(scan, MAPVK_VSC_TO_VK) & 0xFF);
}

uint32_t TickCount() { return GetTickCount(); }

uint64_t MicrosecondsNow() {
  static LARGE_INTEGER frequency = {};
  if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
  LARGE_INTEGER now = {};
  QueryPerformanceCounter(&now);
  const uint64_t ticks = static_cast<uint64_t>(now.QuadPart);
  const uint64_t perSecond = static_cast<uint64_t>(frequency.QuadPart);
  // In two parts, so that the product cannot overflow.
  return ticks / perSecond * 1000000u + ticks % perSecond * 1000000u / perSecond;
}

WaitingMessage NextWaitingMessage() {
  static_assert(MSG_SOCKET < MSG_SWITCH && MSG_SWITCH < MSG_KEY && MSG_KEY < MSG_MOUSE,
                "one range holds the messages looked at");
  MSG next;
  if (!PeekMessageA(&next, mainWindow, MSG_SOCKET, MSG_MOUSE, PM_NOREMOVE)) return WAITING_NOTHING;
  return next.message == MSG_MOUSE && next.wParam == WM_MOUSEMOVE ? WAITING_MOVE : WAITING_OTHER;
}
