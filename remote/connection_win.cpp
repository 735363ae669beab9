// One connection at a time on the listening socket: accepting it, the
// handshake (plain or protected), the PositionRecord and the end of the TCP
// connection.
#include <stdio.h>
#include <string.h>

#include "crypto_seam.h"
#include "handshake.h"
#include "inject_input.h"
#include "link_server.h"
#include "lock_keys.h"
#include "remote_state_win.h"
#include "text.h"
#include "worker_seam.h"

SOCKET connSocket = INVALID_SOCKET;
in_addr peerAddress;
uint8_t helloAccepted;
char peerName[HELLO_FIELD_MAX + 1];

// A connection holds the only slot; one that has sent no HelloRecord this long
// after its accept is ended (a real local program sends it at once).
constexpr UINT_PTR HELLO_TIMER = 1;
constexpr UINT HELLO_WAIT_MS = 5000;
static uint8_t helloReceived;

// Keep-alive on the accepted connection: a local PC that has gone silent (no
// FIN, link lost, frozen) ends the connection after about idle + probes x
// interval, so what it held is released. The peer's system answers the probes.
constexpr ULONG KEEPALIVE_IDLE_MS = 2000;
constexpr ULONG KEEPALIVE_INTERVAL_MS = 1000;
constexpr DWORD KEEPALIVE_PROBES = 3;

// While a refusal box is open, further refusals are answered but open no box,
// or a peer sending wrong passwords would pile them up without end
// (README, Conventions: boxes run nested message loops).
static bool refusalBoxOpen;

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

static void ShowRefusal(const char* text, UINT icon) {
  if (refusalBoxOpen) return;
  refusalBoxOpen = true;
  ShowMessage(text, icon);
  refusalBoxOpen = false;
}

bool CreateWorker() {
  workerRunning.store(1);
  workerThread = CreateThread(nullptr, 0, ReceiveWorker, nullptr, CREATE_SUSPENDED, nullptr);
  if (workerThread == nullptr) {
    workerRunning.store(0);
    return false;
  }
  SetThreadPriority(workerThread, THREAD_PRIORITY_TIME_CRITICAL);
  return true;
}

void RunWorker() { ResumeThread(workerThread); }

// The handshake of connSocket, plain or protected (link_server.h). GUI thread only.
static LinkServer linkServer;

static LinkServerSettings ServerSettings() {
  return {Protect, configuredPassword, strlen(configuredPassword),
          static_cast<uint16_t>(platformVersion & 0xFFFF)};
}

static void SendRecord(const uint8_t* record, size_t length) {
  SendUntilAccepted(connSocket, record, static_cast<int>(length), 0);
}

static void ReportRefusal(uint8_t refusal) {
  char text[HELLO_FIELD_MAX + 96];
  switch (refusal) {
    case LINK_SERVER_REFUSED_PASSWORD:
      snprintf(text, sizeof text, "[ %s ] からの接続をパスワード不一致で拒否しました", peerName);
      ShowRefusal(text, MB_ICONWARNING);
      break;
    case LINK_SERVER_REFUSED_UNPROTECTED:
      snprintf(text, sizeof text, "[ %s ] からの暗号化されていない接続を拒否しました", peerName);
      ShowRefusal(text, MB_ICONWARNING);
      break;
    case LINK_SERVER_REFUSED_NO_KEY:
      snprintf(text, sizeof text, "暗号化の準備に失敗したため [ %s ] からの接続を拒否しました",
               peerName);
      ShowRefusal(text, MB_ICONERROR);
      break;
    default:
      break;
  }
}

// The acceptance of a HelloRecord whose password matched, or of a proof that
// checked: the input port, the session handed to the worker, the lock keys,
// then the reply of the step.
static void Accept(const LinkServerStep& step) {
  CopyText(peerName, sizeof peerName, step.hello.name);
  int opened = OpenInputPort();
  if (opened != 0) {
    SendRefusal('W', 'A');
    if (opened == 1) {
      ShowRefusal("UDPソケットの作成に失敗しました", MB_ICONERROR);
    } else {
      char text[96];
      snprintf(text, sizeof text, "UDPのポート番号[ %d ]がすでに使用済みです", PortNo);
      ShowRefusal(text, MB_ICONERROR);
    }
    return;
  }
  sessionProtected = step.protectedSession ? 1 : 0;
  sessionKeys = step.keys;
  if (!StartAcceptedInput(step.hello, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                          LockKeyToggled(VK_CAPITAL), LockKeyToggled(VK_SCROLL), platformVersion)) {
    CryptoWipe(&sessionKeys, sizeof sessionKeys);
    sessionProtected = 0;
    CloseInputSocket();
    SendRefusal('W', 'A');
    return;
  }
  // A Velkan that offered protection and went on without it (its challenge
  // came late, or was taken out on the way) is shown so, in the tip and once
  // in a balloon; an older Velkan's session keeps its usual tip.
  char tip[HELLO_FIELD_MAX + 48];
  snprintf(tip, sizeof tip, step.downgraded ? "【 %s と接続中（暗号化なし）】" : "【 %s と接続中】", peerName);
  SetTrayState(TRAY_ACCEPTED, tip);
  if (step.downgraded) {
    char text[HELLO_FIELD_MAX + 64];
    snprintf(text, sizeof text, "[ %s ] との接続は暗号化されていません", peerName);
    ShowTrayBalloon("VelkanR", text, true);
  }
  PlayDisconnectSound();
  helloAccepted = 1;
  SendRecord(step.record, step.recordLength);
}


// A step of the handshake carried out as link_server.h says; its keys wiped after.
static void CarryOut(LinkServerStep* step) {
  switch (step->action) {
    case LINK_SERVER_PLACE:
      if (helloAccepted) PlacePointer(step->position);
      break;
    case LINK_SERVER_SEND:
      SendRecord(step->record, step->recordLength);
      break;
    case LINK_SERVER_REFUSE:
      CopyText(peerName, sizeof peerName, step->hello.name);
      SendRecord(step->record, step->recordLength);
      ReportRefusal(step->refusal);
      break;
    case LINK_SERVER_ACCEPT:
      Accept(*step);
      break;
    default:
      break;
  }
  CryptoWipe(&step->keys, sizeof step->keys);
}

// The end of the connection: the UDP port and the TCP connection closed, and
// everything the connection held released. Listening goes on.
static void EndConnection() {
  CloseInputSocket();
  CloseSocketIfOpen(&connSocket);
  LinkServerEnd(&linkServer);
  ReleaseAll();
}

static void ReadConnection() {
  uint8_t data[TCP_READ_MAX];  // one read, at most 1024 bytes
  int length = recv(connSocket, reinterpret_cast<char*>(data), sizeof data, 0);
  LinkServerStep step;
  LinkServerRead(&linkServer, ServerSettings(), helloAccepted != 0, data, length, &step);
  // A HelloRecord or a proof has come, answered or waiting for the run's key:
  // the wait is over. A timer left running would wake this thread in the
  // middle of the input that follows.
  if (step.action == LINK_SERVER_REFUSE || step.action == LINK_SERVER_ACCEPT ||
      linkServer.state == LINK_SERVER_PROOF_HELD) {
    if (!helloReceived) KillTimer(mainWindow, HELLO_TIMER);
    helloReceived = 1;
  }
  CarryOut(&step);
}

void AnswerHeldProof() {
  if (connSocket == INVALID_SOCKET) return;
  LinkServerStep step;
  LinkServerKeyReady(&linkServer, ServerSettings(), helloAccepted != 0, &step);
  CarryOut(&step);
}

// Errors of accept that belong to the one incoming connection (it was reset or
// aborted before it could be taken): only that connection is lost. Wine reports
// a connection reset in the backlog as "not connected".
static bool IsConnectionOwnError(int error) {
  switch (error) {
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENOTCONN:
    case WSAENETRESET:
    case WSAETIMEDOUT:
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
      return true;
    default:
      return false;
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
    int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK || IsConnectionOwnError(error)) return;
    CloseSocketIfOpen(&listenSocket);
    ShowMessage("ローカルＰＣからの接続に失敗しました", MB_ICONERROR);
    return;
  }
  connSocket = s;
  peerAddress = address.sin_addr;
  helloAccepted = 0;
  helloReceived = 0;
  LinkServerBegin(&linkServer);
  if (WSAAsyncSelect(connSocket, mainWindow, MSG_SOCKET, FD_READ | FD_CLOSE) == SOCKET_ERROR) {
    CloseSocketIfOpen(&connSocket);
    CloseSocketIfOpen(&listenSocket);
    ShowMessage("ソケットイベントを通知させる設定に失敗しました(A11)", MB_ICONERROR);
    return;
  }
  TurnOnKeepAlive(connSocket, KEEPALIVE_IDLE_MS, KEEPALIVE_INTERVAL_MS, KEEPALIVE_PROBES);
  SetTimer(mainWindow, HELLO_TIMER, HELLO_WAIT_MS, nullptr);
}

LRESULT OnHelloTimer(WPARAM timer) {
  if (timer != HELLO_TIMER) return 0;
  KillTimer(mainWindow, HELLO_TIMER);
  if (connSocket != INVALID_SOCKET && !helloReceived) EndConnection();
  return 0;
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
