// Input injection with the platform's keyboard and mouse event calls.
#include <windows.h>

#include "inject_seam.h"
#include "platform_win.h"

void InjectKey(uint8_t vk, uint8_t scan, uint32_t flags) {
  keybd_event(vk, scan, flags, INJECTED_MARK);
}

void InjectMouse(uint32_t flags, int32_t dx, int32_t dy, int32_t data) {
  mouse_event(flags, static_cast<DWORD>(dx), static_cast<DWORD>(dy), static_cast<DWORD>(data),
              INJECTED_MARK);
}

void DisplaysExtent(int* width, int* height) { ScreenExtent(1, width, height); }

void SetPointer(int x, int y) { SetCursorPos(x, y); }

void PrimaryScreen(int* width, int* height) {
  *width = GetSystemMetrics(SM_CXSCREEN);
  *height = GetSystemMetrics(SM_CYSCREEN);
}
