// testapp.exe: small behaviours for the harness's own tests.
//   testapp.exe box <caption> <text> <error|warning|info|question|none>
//       one message box; the exit code is the button pressed.
//   testapp.exe tray <tip> <tip2> <RRGGBB> [<changes>]
//       a tray icon added with <tip>, changed to <tip2>, then changed <changes>
//       times more, 1 ms apart: an odd change n carries only the tip "<tip2> n",
//       an even one only the icon (its record's tip "-", not flagged); added
//       again on "TaskbarCreated", deleted when WM_CLOSE arrives (window class
//       TestAppTray).
//   testapp.exe exit <code>
//       returns <code> at once.
//   testapp.exe list <item> ...
//       a window of class TestAppList holding a list box (id 100) with the items,
//       until WM_CLOSE.
//   testapp.exe guarded <item> ...
//       as list, in a process no other program may open (an empty access list):
//       like an elevated program's to a program of a lower integrity level,
//       whose level cannot be read.
//   testapp.exe echo <tcp port> <udp port>
//       echoes what arrives on TCP (one client at a time) and UDP, on all addresses.
//   testapp.exe send <ip or name> <tcp port> <udp port> <text>
//       sends <text> over TCP and as a datagram, prints both answers; 0 when both came.
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>
#include <aclapi.h>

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

int Tray(const char* tip, const char* tip2, const char* colour, int changes) {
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
  char shownTip[sizeof record.szTip];
  snprintf(shownTip, sizeof shownTip, "%s", tip2);
  for (int change = 1; change <= changes; ++change) {
    Sleep(1);
    if (change % 2 == 1) {
      record.uFlags = NIF_TIP;
      snprintf(record.szTip, sizeof record.szTip, "%s %d", tip2, change);
      snprintf(shownTip, sizeof shownTip, "%s", record.szTip);
    } else {
      record.uFlags = NIF_ICON;
      snprintf(record.szTip, sizeof record.szTip, "-");
    }
    if (!Shell_NotifyIconA(NIM_MODIFY, &record)) return 4;
  }
  record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  snprintf(record.szTip, sizeof record.szTip, "%s", shownTip);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  return 0;
}

LRESULT CALLBACK ListProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CLOSE) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, msg, wParam, lParam);
}

int List(int count, char** items) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = ListProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "TestAppList";
  RegisterClassA(&windowClass);
  HWND window = CreateWindowExA(0, "TestAppList", "TestAppList", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                10, 10, 300, 300, nullptr, nullptr, windowClass.hInstance, nullptr);
  HWND list = CreateWindowExA(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 200, 200,
                              window, reinterpret_cast<HMENU>(100), windowClass.hInstance, nullptr);
  for (int i = 0; i < count; ++i)
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(items[i]));
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  return 0;
}

int Guarded(int count, char** items) {
  ACL empty;
  if (!InitializeAcl(&empty, sizeof empty, ACL_REVISION)) return 3;
  if (SetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT,
                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                      nullptr, &empty, nullptr) != ERROR_SUCCESS)
    return 4;
  return List(count, items);
}

int Echo(int tcpPort, int udpPort) {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 0), &wsa) != 0) return 3;
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  SOCKET datagrams = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<u_short>(tcpPort));
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, SOMAXCONN) != 0)
    return 4;
  address.sin_port = htons(static_cast<u_short>(udpPort));
  if (bind(datagrams, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 5;
  printf("LISTENING\n");
  fflush(stdout);
  SOCKET client = INVALID_SOCKET;
  char buffer[2048];
  for (;;) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener, &readable);
    FD_SET(datagrams, &readable);
    if (client != INVALID_SOCKET) FD_SET(client, &readable);
    if (select(0, &readable, nullptr, nullptr, nullptr) <= 0) return 6;
    if (FD_ISSET(listener, &readable)) {
      SOCKET next = accept(listener, nullptr, nullptr);
      if (client != INVALID_SOCKET) closesocket(client);
      client = next;
    }
    if (FD_ISSET(datagrams, &readable)) {
      sockaddr_in from{};
      int fromLength = sizeof from;
      int n = recvfrom(datagrams, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                       &fromLength);
      if (n > 0)
        sendto(datagrams, buffer, n, 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
    if (client != INVALID_SOCKET && FD_ISSET(client, &readable)) {
      int n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closesocket(client);
        client = INVALID_SOCKET;
      } else {
        send(client, buffer, n, 0);
      }
    }
  }
}

int Send(const char* ip, int tcpPort, int udpPort, const char* text) {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 0), &wsa) != 0) return 3;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = inet_addr(ip);
  if (address.sin_addr.s_addr == INADDR_NONE) {
    const hostent* host = gethostbyname(ip);
    if (!host || host->h_addrtype != AF_INET || !host->h_addr_list[0]) return 8;
    memcpy(&address.sin_addr, host->h_addr_list[0], sizeof address.sin_addr);
  }
  address.sin_port = htons(static_cast<u_short>(tcpPort));
  SOCKET stream = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (connect(stream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 4;
  int length = static_cast<int>(strlen(text));
  char buffer[2048];
  if (send(stream, text, length, 0) != length) return 5;
  int n = recv(stream, buffer, sizeof buffer - 1, 0);
  if (n <= 0) return 6;
  buffer[n] = 0;
  printf("TCP %s\n", buffer);
  closesocket(stream);
  SOCKET datagram = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  DWORD timeout = 3000;
  setsockopt(datagram, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
             sizeof timeout);
  address.sin_port = htons(static_cast<u_short>(udpPort));
  sendto(datagram, text, length, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
  n = recv(datagram, buffer, sizeof buffer - 1, 0);
  if (n <= 0) return 7;
  buffer[n] = 0;
  printf("UDP %s\n", buffer);
  fflush(stdout);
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
  if ((argc == 5 || argc == 6) && strcmp(argv[1], "tray") == 0) {
    return Tray(argv[2], argv[3], argv[4], argc == 6 ? atoi(argv[5]) : 0);
  }
  if (argc == 3 && strcmp(argv[1], "exit") == 0) return atoi(argv[2]);
  if (argc >= 2 && strcmp(argv[1], "list") == 0) return List(argc - 2, argv + 2);
  if (argc >= 2 && strcmp(argv[1], "guarded") == 0) return Guarded(argc - 2, argv + 2);
  if (argc == 4 && strcmp(argv[1], "echo") == 0) return Echo(atoi(argv[2]), atoi(argv[3]));
  if (argc == 6 && strcmp(argv[1], "send") == 0)
    return Send(argv[2], atoi(argv[3]), atoi(argv[4]), argv[5]);
  fprintf(stderr, "usage: testapp.exe box|tray|list|guarded|exit|echo|send ...\n");
  return 2;
}
