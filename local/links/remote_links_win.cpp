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

// What one link opener says at each step that fails (the name goes into %s,
// where the text has one).
struct LinkTexts {
  const char* socketFailed;
  const char* notFound;
  const char* selectFailed;
  const char* connectFailed;
};

// The steps both links take: a socket of `type`, the name looked up (the
// address the check reached first), the socket's notifications asked for, and
// a connect that does not wait. The socket, or NO_SOCKET once the failure is
// closed and reported. A failed look-up runs `onNotFound` before its box.
static Socket OpenLink(int entry, int type, int protocol, int port, HWND window, long events,
                       const LinkTexts& texts, void (*onNotFound)(HWND)) {
  const char* name = remoteName[entry];
  SOCKET s = socket(AF_INET, type, protocol);
  if (s == INVALID_SOCKET) {
    ReportNamed(texts.socketFailed, name);
    return NO_SOCKET;
  }
  in_addr address;
  if (!LookUpHost(name, answeredAddress[entry], &address)) {
    closesocket(s);
    if (onNotFound != nullptr) onNotFound(window);
    ReportNamed(texts.notFound, name);
    return NO_SOCKET;
  }
  const sockaddr_in target = Target(address, port);
  if (WSAAsyncSelect(s, window, MSG_SOCKET, events) == SOCKET_ERROR) {
    closesocket(s);
    ReportNamed(texts.selectFailed, name);
    return NO_SOCKET;
  }
  if (ConnectStarted(s, target)) return s;
  closesocket(s);
  ReportNamed(texts.connectFailed, name);
  return NO_SOCKET;
}

Socket StartTcpConnect(int entry) {
  static const LinkTexts texts = {"TCPソケットの作成に失敗しました",
                                  "【 %s 】がネットワーク上に見つかりませんでした",
                                  "【 %s 】から応答がありません", "【 %s 】へのTCP接続に失敗しました"};
  // The outcome arrives later as MSG_SOCKET with FD_CONNECT.
  return OpenLink(entry, SOCK_STREAM, IPPROTO_TCP, PortNo + 1, mainWindow, FD_CONNECT, texts, nullptr);
}

// The whole connection ends before the user is told.
static void EndWholeConnection(HWND window) { SendMessageA(window, MSG_SWITCH, 0, SWITCH_END); }

Socket OpenUdpLink(HWND window, int entry) {
  static const LinkTexts texts = {"【 %s 】用UDPソケットの作成に失敗しました",
                                  "【 %s 】のIPアドレスの取得に失敗しました",
                                  "【 %s 】用ソケットイベントを通知させる設定に失敗しました",
                                  "【 %s 】へのUDP接続に失敗しました"};
  // The connect fixes the peer, so that the records go out without an address.
  return OpenLink(entry, SOCK_DGRAM, IPPROTO_UDP, PortNo, window, FD_WRITE | FD_CLOSE, texts,
                  EndWholeConnection);
}
