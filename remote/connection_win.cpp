// One connection at a time on the listening socket: accepting it, the
// handshake, the PositionRecord and the end of the TCP connection.
#include <stdio.h>

#include "handshake.h"
#include "input_record.h"
#include "move_scaling.h"
#include "remote_state.h"
#include "text.h"

SOCKET connSocket = INVALID_SOCKET;
in_addr peerAddress;
uint8_t helloAccepted;
char peerName[HELLO_FIELD_MAX + 1];

// A connection that arrives while the last connection's worker has not yet
// reported its end waits in the backlog until it has (OnWorkerDone).
static bool acceptDeferred;

// Large enough that a burst of moves never overflows it and drops a button
// release queued behind the moves.
constexpr int INPUT_RECEIVE_BUFFER = 4 * 1024 * 1024;

int OpenInputPort() {
  CloseInputSocket();
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return 1;
  int size = INPUT_RECEIVE_BUFFER;
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size);
  sockaddr_in address;
  ZeroMemory(&address, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(PortNo);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == SOCKET_ERROR) {
    closesocket(s);
    return 2;
  }
  inputSocket.store(s);
  return 0;
}

static void SendRefusal(char reason0, char reason1) {
  uint8_t reply[REPLY_RECORD_LEN];
  size_t length = BuildRefuseReply(reply, sizeof reply, reason0, reason1);
  SendUntilAccepted(connSocket, reply, static_cast<int>(length), 0);
}

// Starts ReceiveWorker at time-critical priority; false when no thread could be made.
static bool StartWorker() {
  workerRunning.store(1);
  workerThread = CreateThread(nullptr, 0, ReceiveWorker, nullptr, CREATE_SUSPENDED, nullptr);
  if (workerThread == nullptr) {
    workerRunning.store(0);
    return false;
  }
  SetThreadPriority(workerThread, THREAD_PRIORITY_TIME_CRITICAL);
  ResumeThread(workerThread);
  return true;
}

static void HandleHello(const HelloRecord& hello) {
  // A further HelloRecord on an accepted connection would disturb the running
  // worker and what it holds; it is dropped.
  if (helloAccepted) return;
  CopyText(peerName, sizeof peerName, hello.name);
  if (!PasswordMatches(hello.password, configuredPassword)) {
    SendRefusal('P', 'W');
    char text[HELLO_FIELD_MAX + 64];
    snprintf(text, sizeof text, "[ %s ] からの接続をパスワード不一致で拒否しました", peerName);
    ShowMessage(text, MB_ICONWARNING);
    return;
  }
  int opened = OpenInputPort();
  if (opened != 0) {
    SendRefusal('W', 'A');
    if (opened == 1) {
      ShowMessage("UDPソケットの作成に失敗しました", MB_ICONERROR);
    } else {
      char text[96];
      snprintf(text, sizeof text, "UDPのポート番号[ %d ]がすでに使用済みです", PortNo);
      ShowMessage(text, MB_ICONERROR);
    }
    return;
  }
  // The sender's size is stored before the worker starts, which reads it.
  BeginAcceptedInput(hello, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  BringLockKeysInLine(hello.flags, (GetKeyState(VK_CAPITAL) & 1) != 0,
                      (GetKeyState(VK_SCROLL) & 1) != 0, platformVersion);
  if (!StartWorker()) {
    CloseInputSocket();
    SendRefusal('W', 'A');
    return;
  }
  char tip[HELLO_FIELD_MAX + 32];
  snprintf(tip, sizeof tip, "【 %s と接続中】", peerName);
  SetTrayState(TRAY_ACCEPTED, tip);
  PlayDisconnectSound();
  helloAccepted = 1;
  uint8_t reply[REPLY_RECORD_LEN];
  size_t length = BuildAcceptReply(reply, sizeof reply, REMOTE_PROGRAM_VERSION,
                                   static_cast<uint16_t>(platformVersion & 0xFFFF));
  SendUntilAccepted(connSocket, reply, static_cast<int>(length), 0);
}

static void PlacePointer(const PositionRecord& position) {
  if (!helloAccepted) return;
  int width = 0;
  int height = 0;
  ScreenExtent(1, &width, &height);
  SetCursorPos(ScalePositionAxis(position.x, width, senderWidth),
               ScalePositionAxis(position.y, height, senderHeight));
}

// The end of the connection: the UDP port and the TCP connection closed, and
// everything the connection held released. Listening goes on.
static void EndConnection() {
  CloseInputSocket();
  CloseSocketIfOpen(&connSocket);
  ReleaseAll();
}

static void ReadConnection() {
  uint8_t data[TCP_READ_MAX];  // one read, at most 1024 bytes
  int length = recv(connSocket, reinterpret_cast<char*>(data), sizeof data, 0);
  HelloRecord hello;
  PositionRecord position;
  switch (RecogniseTcpRecord(data, length, &hello, &position)) {
    case TCP_HELLO:
      HandleHello(hello);
      break;
    case TCP_POSITION:
      PlacePointer(position);
      break;
    default:
      break;
  }
}

static void AcceptConnection() {
  if (connSocket != INVALID_SOCKET) {
    // One connection at a time: a newcomer is closed without a word.
    SOCKET extra = accept(listenSocket, nullptr, nullptr);
    if (extra != INVALID_SOCKET) closesocket(extra);
    return;
  }
  if (workerThread != nullptr) {
    acceptDeferred = true;
    return;
  }
  sockaddr_in address;
  int addressLength = sizeof address;
  SOCKET s = accept(listenSocket, reinterpret_cast<sockaddr*>(&address), &addressLength);
  if (s == INVALID_SOCKET) {
    if (WSAGetLastError() == WSAEWOULDBLOCK) return;
    CloseSocketIfOpen(&listenSocket);
    ShowMessage("ローカルＰＣからの接続に失敗しました", MB_ICONERROR);
    return;
  }
  connSocket = s;
  peerAddress = address.sin_addr;
  helloAccepted = 0;
  if (WSAAsyncSelect(connSocket, mainWindow, MSG_SOCKET, FD_READ | FD_CLOSE) == SOCKET_ERROR) {
    CloseSocketIfOpen(&connSocket);
    CloseSocketIfOpen(&listenSocket);
    ShowMessage("ソケットイベントを通知させる設定に失敗しました(A11)", MB_ICONERROR);
  }
}

void AcceptDeferredConnection() {
  if (!acceptDeferred) return;
  acceptDeferred = false;
  if (listenSocket != INVALID_SOCKET) {
    PostMessageA(mainWindow, MSG_SOCKET, static_cast<WPARAM>(listenSocket), FD_ACCEPT);
  }
}

LRESULT OnSocketMessage(WPARAM wParam, LPARAM lParam) {
  SOCKET s = static_cast<SOCKET>(wParam);
  WORD event = WSAGETSELECTEVENT(lParam);
  if (WSAGETSELECTERROR(lParam) != 0) {
    ReleaseAll();
    RestartListening();
    return 0;
  }
  if (s == INVALID_SOCKET) return 0;
  if (s == listenSocket) {
    if (event == FD_ACCEPT) AcceptConnection();
    return 0;
  }
  if (s == connSocket) {
    if (event == FD_READ) {
      ReadConnection();
    } else if (event == FD_CLOSE) {
      EndConnection();
    }
  }
  return 0;
}
