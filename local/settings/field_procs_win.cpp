// The hotkey capture field and the name field of the settings dialog.
#include "field_procs.h"

#include "hotkey_text.h"
#include "name_list.h"
#include "pending_settings.h"

WNDPROC previousCaptureProc;
WNDPROC previousNameProc;
HWND hotkeyDisplay;

LRESULT CALLBACK HotkeyCaptureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      const uint8_t code = KeyCodeFromKeyMessage(static_cast<uint32_t>(lParam));
      PendingSettings.hotkey = code;
      char text[HOTKEY_TEXT_BYTES];
      FormatHotkeyText(code, text, sizeof text);
      SetWindowTextA(hotkeyDisplay, text);
      return 0;
    }
    case WM_CHAR:
      return 0;  // nothing is ever typed into the capture field
    default:
      return CallWindowProcA(previousCaptureProc, window, message, wParam, lParam);
  }
}

LRESULT CALLBACK NameFieldProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CHAR || (message == WM_KEYDOWN && wParam == VK_DELETE)) EntryDirty = 1;
  return CallWindowProcA(previousNameProc, window, message, wParam, lParam);
}
