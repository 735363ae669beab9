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
