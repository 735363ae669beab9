// Opening the links to one remote PC: the TCP connect that carries the handshake
// and the UDP socket that carries the mirrored input.
#include "remote_links_win.h"

#include <stdint.h>
#include <stdio.h>

#include "host_address_win.h"
#include "main_window_win.h"
#include "remote_table.h"
#include "settings_file.h"

// Room for a name of any length a caller passes: snprintf cuts the rest.
constexpr size_t MESSAGE_BYTES = 512;

static void ReportNamed(const char* format, const char* name) {
  char text[MESSAGE_BYTES];
  snprintf(text, sizeof text, format, name);
  ShowMessage(text, MB_ICONERROR);
}

// Closes the socket of a current register and sets the register to none, before
// any box (README, Conventions: boxes run nested message loops).
static void CloseRegister(Socket* current) {
  closesocket(*current);
  *current = NO_SOCKET;
}

static sockaddr_in Target(in_addr address, int port) {
  sockaddr_in target = {};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<u_short>(port));
  target.sin_addr = address;
  return target;
}

static bool ConnectStarted(SOCKET s, const sockaddr_in& target) {
  return connect(s, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0 ||
         WSAGetLastError() == WSAEWOULDBLOCK;
}

Socket StartTcpConnect(const char* name) {
  // Taken before any box, inside which currentIndex may move.
  const int entry = currentIndex;
  const bool entryValid = entry >= 0 && entry < TABLE_SLOTS;
  currentTcpSocket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (currentTcpSocket == INVALID_SOCKET) {
    currentTcpSocket = NO_SOCKET;
    ShowMessage("TCPソケットの作成に失敗しました", MB_ICONERROR);
    return NO_SOCKET;
  }
  // The address the check reached, when the name still has it.
  in_addr address;
  if (!LookUpHost(name, entryValid ? answeredAddress[entry] : 0, &address)) {
    CloseRegister(&currentTcpSocket);
    ReportNamed("【 %s 】がネットワーク上に見つかりませんでした", name);
    return NO_SOCKET;
  }
  const sockaddr_in target = Target(address, PortNo + 1);
  if (WSAAsyncSelect(currentTcpSocket, mainWindow, MSG_SOCKET, FD_CONNECT) == SOCKET_ERROR) {
    CloseRegister(&currentTcpSocket);
    ReportNamed("【 %s 】から応答がありません", name);
    return NO_SOCKET;
  }
  if (entryValid) tcpSocket[entry] = currentTcpSocket;
  // The outcome arrives later as MSG_SOCKET with FD_CONNECT.
  if (ConnectStarted(currentTcpSocket, target)) return currentTcpSocket;
  if (entryValid && tcpSocket[entry] == currentTcpSocket) tcpSocket[entry] = NO_SOCKET;
  CloseRegister(&currentTcpSocket);
  ReportNamed("【 %s 】へのTCP接続に失敗しました", name);
  return NO_SOCKET;
}

Socket OpenUdpLink(HWND window, const char* name) {
  const int entry = currentIndex;
  const uint32_t answered = entry >= 0 && entry < TABLE_SLOTS ? answeredAddress[entry] : 0;
  currentUdpSocket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (currentUdpSocket == INVALID_SOCKET) {
    currentUdpSocket = NO_SOCKET;
    ReportNamed("【 %s 】用UDPソケットの作成に失敗しました", name);
    return NO_SOCKET;
  }
  in_addr address;
  if (!LookUpHost(name, answered, &address)) {
    CloseRegister(&currentUdpSocket);
    // The whole connection ends before the user is told.
    SendMessageA(window, MSG_SWITCH, 0, SWITCH_END);
    ReportNamed("【 %s 】のIPアドレスの取得に失敗しました", name);
    return NO_SOCKET;
  }
  const sockaddr_in target = Target(address, PortNo);
  if (WSAAsyncSelect(currentUdpSocket, window, MSG_SOCKET, FD_WRITE | FD_CLOSE) == SOCKET_ERROR) {
    CloseRegister(&currentUdpSocket);
    ReportNamed("【 %s 】用ソケットイベントを通知させる設定に失敗しました", name);
    return NO_SOCKET;
  }
  // Fixes the peer, so that the records go out without an address.
  if (ConnectStarted(currentUdpSocket, target)) return currentUdpSocket;
  CloseRegister(&currentUdpSocket);
  ReportNamed("【 %s 】へのUDP接続に失敗しました", name);
  return NO_SOCKET;
}
