// testapp.exe: small behaviours for the harness's own tests.
//   testapp.exe box <caption> <text> <error|warning|info|question|none>
//       one message box; the exit code is the button pressed.
//   testapp.exe tray <tip> <tip2> <RRGGBB>
//       a tray icon added with <tip>, changed to <tip2>, added again on
//       "TaskbarCreated", deleted when WM_CLOSE arrives (window class TestAppTray).
//   testapp.exe exit <code>
//       returns <code> at once.
#include <windows.h>
#include <shellapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

NOTIFYICONDATAA record;
UINT taskbarCreated;

HICON SolidIcon(COLORREF rgb) {
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = 32;
  header.bV5Height = -32;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                    &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  DWORD* p = static_cast<DWORD*>(bits);
  DWORD argb = 0xFF000000u | (GetRValue(rgb) << 16) | (GetGValue(rgb) << 8) | GetBValue(rgb);
  for (int i = 0; i < 32 * 32; ++i) p[i] = argb;
  HBITMAP mask = CreateBitmap(32, 32, 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, colour};
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(mask);
  DeleteObject(colour);
  return icon;
}

LRESULT CALLBACK TrayProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == taskbarCreated) {
    Shell_NotifyIconA(NIM_ADD, &record);
    return 0;
  }
  if (msg == WM_CLOSE) {
    Shell_NotifyIconA(NIM_DELETE, &record);
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, msg, wParam, lParam);
}

int Tray(const char* tip, const char* tip2, const char* colour) {
  taskbarCreated = RegisterWindowMessageA("TaskbarCreated");
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = TrayProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "TestAppTray";
  RegisterClassA(&windowClass);
  HWND window = CreateWindowExA(WS_EX_TOPMOST, "TestAppTray", "TestAppTray", WS_POPUP, 0, 0, 0, 0,
                                nullptr, nullptr, windowClass.hInstance, nullptr);
  ZeroMemory(&record, sizeof record);
  record.cbSize = NOTIFYICONDATAA_V2_SIZE;
  record.hWnd = window;
  record.uID = 7;
  record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  record.uCallbackMessage = WM_APP + 100;
  // RRGGBB as written; COLORREF keeps red in its low byte.
  unsigned long rgb = strtoul(colour, nullptr, 16);
  record.hIcon = SolidIcon(RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
  snprintf(record.szTip, sizeof record.szTip, "%s", tip);
  if (!Shell_NotifyIconA(NIM_ADD, &record)) return 3;
  Sleep(100);
  snprintf(record.szTip, sizeof record.szTip, "%s", tip2);
  if (!Shell_NotifyIconA(NIM_MODIFY, &record)) return 4;
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  return 0;
}

UINT IconStyle(const char* kind) {
  if (strcmp(kind, "error") == 0) return MB_ICONERROR;
  if (strcmp(kind, "warning") == 0) return MB_ICONWARNING;
  if (strcmp(kind, "info") == 0) return MB_ICONINFORMATION;
  if (strcmp(kind, "question") == 0) return MB_ICONQUESTION;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && strcmp(argv[1], "box") == 0)
    return MessageBoxA(nullptr, argv[3], argv[2], MB_OK | IconStyle(argv[4]));
  if (argc == 5 && strcmp(argv[1], "tray") == 0) return Tray(argv[2], argv[3], argv[4]);
  if (argc == 3 && strcmp(argv[1], "exit") == 0) return atoi(argv[2]);
  fprintf(stderr, "usage: testapp.exe box|tray|exit ...\n");
  return 2;
}
