// Input forwarding's platform calls on Windows.
#include "forward_seam.h"

#include "main_window.h"
#include "platform.h"

// Only a move that has waited this long in the queue is looked at, so the
// usual path costs no extra queue query.
constexpr DWORD STALE_MOVE_MS = 2;

void SendRecord(Socket s, const uint8_t* bytes, int length) {
  SendUntilAccepted(static_cast<SOCKET>(s), bytes, length, 0);
}

void InjectLocalKey(uint8_t vk, uint8_t scan, uint32_t flags, uintptr_t extra) {
  keybd_event(vk, scan, flags, extra);
}

bool ShiftDown() { return (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0; }

uint8_t MapScanToVk(uint8_t scan) {
  return static_cast<uint8_t>(MapVirtualKeyA(scan, MAPVK_VSC_TO_VK) & 0xFF);
}

uint32_t TickCount() { return GetTickCount(); }

void CursorPos(int32_t* x, int32_t* y) {
  POINT point = {0, 0};
  GetCursorPos(&point);
  *x = point.x;
  *y = point.y;
}

bool NewerMoveWaiting() {
  if (GetTickCount() - static_cast<DWORD>(GetMessageTime()) < STALE_MOVE_MS) return false;
  MSG next;
  if (!PeekMessageA(&next, mainWindow, MSG_KEY, MSG_MOUSE, PM_NOREMOVE)) return false;
  return next.message == MSG_MOUSE && next.wParam == WM_MOUSEMOVE;
}
