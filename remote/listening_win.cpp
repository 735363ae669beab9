// The listening socket on TCP PortNo + 1, its restart and the tray's toggle.
#include <stdio.h>

#include "remote_state_win.h"

uint8_t listeningOff;
SOCKET listenSocket = INVALID_SOCKET;

static int FailListening(SOCKET s, const char* text) {
  if (s != INVALID_SOCKET) closesocket(s);
  listenSocket = INVALID_SOCKET;
  ShowMessage(text, MB_ICONERROR);
  return 1;
}

int StartListening() {
  if (listenSocket != INVALID_SOCKET) return 0;  // never replace a listener that is open
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return FailListening(s, "TCPソケットの作成に失敗しました");
  sockaddr_in address;
  ZeroMemory(&address, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(PortNo + 1));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == SOCKET_ERROR) {
    char text[128];
    snprintf(text, sizeof text, "TCPのポート番号[ %d ]がすでに使用済みです", PortNo + 1);
    return FailListening(s, text);
  }
  if (listen(s, SOMAXCONN) == SOCKET_ERROR) return FailListening(s, "TCPのリスナー処理に失敗しました");
  if (WSAAsyncSelect(s, mainWindow, MSG_SOCKET, FD_ACCEPT) == SOCKET_ERROR) {
    return FailListening(s, "TCPソケットイベントを通知させる設定に失敗しました");
  }
  listenSocket = s;
  return 0;
}

void CloseSocketIfOpen(SOCKET* s) {
  if (*s == INVALID_SOCKET) return;
  closesocket(*s);
  *s = INVALID_SOCKET;
}

void ShowIdleTrayState() {
  if (listeningOff) {
    SetTrayState(TRAY_OFF, "【無効】");
  } else {
    SetTrayState(TRAY_WAITING, "【待機中】");
  }
}

void RestartListening() {
  ShowIdleTrayState();
  CloseInputSocket();
  CloseSocketIfOpen(&connSocket);
  CloseSocketIfOpen(&listenSocket);
  if (listeningOff) return;  // switched off by the user: it stays off
  if (StartListening() != 0) {
    ShowMessage("接続待ちに失敗しました\n\n終了します", MB_ICONERROR);
    SendMessageA(mainWindow, WM_DESTROY, 0, 0);
  }
}

void ToggleListening() {
  if (!listeningOff) {
    listeningOff = 1;
    CloseSocketIfOpen(&listenSocket);
  } else if (StartListening() == 0) {
    listeningOff = 0;
  } else {
    return;
  }
  ShowIdleTrayState();
}
