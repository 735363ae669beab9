// Switching the connection to the remote PCs on and off, and the handshake with
// each of them.
#include "connection_control.h"

#include <stdio.h>

#include "availability.h"
#include "connection_rules.h"
#include "forwarding.h"
#include "hook_library.h"
#include "local_state.h"
#include "lock_keys.h"
#include "main_window.h"
#include "remote_links.h"
#include "remote_table.h"
#include "settings_file.h"
#include "wire.h"

uint8_t switchEdge;
uint8_t pointerPlaced;
uint8_t startRunning;

constexpr DWORD BYE_GRACE_MS = 200;        // lets the ByeRecords leave before the close
constexpr DWORD WRONG_PEER_GRACE_MS = 500;

// Room for a message naming a remote PC (names hold at most 100 bytes).
constexpr size_t MESSAGE_BYTES = 300;

static bool MouseMirrored() { return (HookSettings[HOOK_BYTE_SELECT] & SELECT_MOUSE) != 0; }

static void CloseSocket(Socket* holder) {
  if (*holder == NO_SOCKET) return;
  closesocket(static_cast<SOCKET>(*holder));
  *holder = NO_SOCKET;
}

static void SendBye(Socket s) {
  size_t length = BuildByeRecord(sendBuffer, sizeof sendBuffer);
  SendUntilAccepted(static_cast<SOCKET>(s), sendBuffer, static_cast<int>(length), 0);
}

void OnSwitch(WPARAM wParam, LPARAM lParam) {
  switchEdge = static_cast<uint8_t>(wParam & 0xFF);
  const int32_t request = static_cast<int32_t>(lParam);
  if (request == static_cast<int32_t>(SWITCH_END) || (StartReChk == 1 && reachableCount == 0)) {
    EndConnection();
  } else if (request > static_cast<int32_t>(SWITCH_END)) {
    StartConnection();
  }
}

void EndConnection() {
  if (MouseMirrored() && pointerPlaced) pointerPlaced = 0;
  // Every entry that still holds a link is ended, also one a check has marked
  // unreachable meanwhile: its remote PC would otherwise stay connected.
  const int live = LiveEntries();
  for (int i = 0; i < live; ++i) {
    if (udpSocket[i] != NO_SOCKET) SendBye(udpSocket[i]);
  }
  Sleep(BYE_GRACE_MS);
  for (int i = 0; i < live; ++i) {
    CloseSocket(&udpSocket[i]);
    CloseSocket(&tcpSocket[i]);
  }
  currentUdpSocket = NO_SOCKET;
  currentTcpSocket = NO_SOCKET;
  ReleaseAllLocal();
}

// The connects of a start; remote PCs that already hold a TCP socket are left alone.
static void StartConnects() {
  if (MouseMirrored() && pointerPlaced) pointerPlaced = 0;
  if (remoteCount == 0) {
    ShowMessage("リモートＰＣの登録がありません", MB_ICONWARNING);
    return;
  }
  if (StartReChk == 1) {
    RecheckReachable();
  } else {
    checkDone = 0;
    RunAvailabilityCheck();
  }
  if (reachableCount == 0) {
    ShowMessage("接続可能なリモートＰＣはありません", MB_ICONWARNING);
    return;
  }
  // A failure box runs a nested message loop that may move currentIndex; the
  // loop works from its own index.
  for (int i = 0, live = LiveEntries(); i < live; ++i) {
    if (!reachable[i]) continue;
    currentIndex = i;
    currentTcpSocket = tcpSocket[i];
    if (tcpSocket[i] != NO_SOCKET) continue;  // already connected or connecting
    if (StartTcpConnect(remoteName[i]) != 0) {
      if (reachableCount > 0) --reachableCount;
      CloseSocket(&udpSocket[i]);  // the link its peer closed earlier
      currentUdpSocket = NO_SOCKET;
      currentTcpSocket = NO_SOCKET;
      tcpSocket[i] = NO_SOCKET;
      reachable[i] = NOT_REACHABLE;
    } else if (pointerPlaced) {
      pointerPlaced = 0;
    }
  }
}

static bool AnyTcpSocket() {
  for (int i = 0, live = LiveEntries(); i < live; ++i) {
    if (tcpSocket[i] != NO_SOCKET) return true;
  }
  return false;
}

bool ConnectionInUse() {
  if (connected || startRunning) return true;
  for (int i = 0; i < MAX_REMOTES; ++i) {
    if (udpSocket[i] != NO_SOCKET || tcpSocket[i] != NO_SOCKET) return true;
  }
  return false;
}

// The hook library takes the hotkey after a start as the end of that attempt
// until it hears from Velkan again. A start that left no connect under way
// is answered at once, so the next press is a start again.
void StartConnection() {
  startRunning = 1;
  StartConnects();
  startRunning = 0;
  if (AnyTcpSocket()) return;
  TellHookLibrary(connected);
}

// Keyboard messages for the hidden window that CatchUpKeyState holds back at once.
constexpr int QUEUED_KEYS_MAX = 64;

// The hidden window is in front after the tray menu (and under Wine from the
// start), so the lock keys pressed just before the hotkey may still wait in
// this thread's queue behind the posted messages, and the thread's key state
// lags them. Taking them off the queue brings it up to date; they are posted
// back for the window procedure, which handles them as before.
static void CatchUpKeyState() {
  MSG queued[QUEUED_KEYS_MAX];
  int count = 0;
  while (count < QUEUED_KEYS_MAX &&
         PeekMessageA(&queued[count], mainWindow, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    ++count;
  }
  for (int i = 0; i < count; ++i) {
    PostMessageA(queued[i].hwnd, queued[i].message, queued[i].wParam, queued[i].lParam);
  }
}

// The connect has completed: ask for the replies and send the HelloRecord.
static void OnConnected(int index) {
  if (WSAAsyncSelect(static_cast<SOCKET>(currentTcpSocket), mainWindow, MSG_SOCKET,
                     FD_READ | FD_WRITE | FD_CLOSE) == SOCKET_ERROR) {
    CloseSocket(&tcpSocket[index]);
    currentTcpSocket = NO_SOCKET;
    ShowMessage("ソケットイベントを通知させる設定に失敗しました(C11)", MB_ICONERROR);
    return;
  }
  screenWidth = static_cast<uint16_t>(GetSystemMetrics(SM_CXSCREEN));
  screenHeight = static_cast<uint16_t>(GetSystemMetrics(SM_CYSCREEN));
  CatchUpKeyState();
  const bool caps = LockKeyToggled(VK_CAPITAL);
  const bool num = LockKeyToggled(VK_NUMLOCK);
  const bool scroll = LockKeyToggled(VK_SCROLL);
  size_t length = BuildLocalHello(sendBuffer, sizeof sendBuffer, caps, num, scroll, screenWidth,
                                  screenHeight, localName);
  // A password the record cannot carry (over 255 bytes, or holding ETX) is not
  // sent cut short: the remote PC gets no hello, as if it had not answered.
  if (length == 0) return;
  SendUntilAccepted(static_cast<SOCKET>(currentTcpSocket), sendBuffer, static_cast<int>(length), 0);
}

static void ReportRefusal(const char* format, int index) {
  char text[MESSAGE_BYTES];
  snprintf(text, sizeof text, format, remoteName[index]);
  ShowMessage(text, MB_ICONERROR);
}

static void PlaceRemotePointer() {
  POINT cursor = {0, 0};
  GetCursorPos(&cursor);
  int16_t x = 0;
  int16_t y = 0;
  if (!PointerPlacement(switchEdge, screenWidth, screenHeight, cursor.x, cursor.y, &x, &y)) return;
  size_t length = BuildPositionRecord(sendBuffer, sizeof sendBuffer, x, y);
  SendUntilAccepted(static_cast<SOCKET>(currentTcpSocket), sendBuffer, static_cast<int>(length), 0);
}

static void OnAccepted(int index, const ReplyRecord& reply) {
  if (OpenUdpLink(mainWindow, remoteName[index]) != 0) return;
  // A link left from before its peer closed the TCP connection is replaced.
  if (udpSocket[index] != currentUdpSocket) CloseSocket(&udpSocket[index]);
  udpSocket[index] = currentUdpSocket;
  remotePlatformVersion = reply.platform;
  if (reply.version > HIGHEST_PEER_VERSION) {
    SendBye(currentUdpSocket);
    Sleep(WRONG_PEER_GRACE_MS);
    CloseSocket(&udpSocket[index]);
    CloseSocket(&tcpSocket[index]);
    currentUdpSocket = NO_SOCKET;
    currentTcpSocket = NO_SOCKET;
    ShowMessage("リモートＰＣがVelkanRではありません", MB_ICONERROR);
    return;
  }
  if (MouseMirrored() && !pointerPlaced) {
    pointerPlaced = 1;
    PlaceRemotePointer();
  }
  if (!connected) {
    connected = 1;
    StartSaverGuard();
    TellHookLibrary(1);
    SetTrayState(TRAY_CONNECTED, "【接続中】");
  }
  if (MouseMirrored()) {
    lastMouseX = static_cast<uint16_t>(screenWidth / 2);
    lastMouseY = static_cast<uint16_t>(screenHeight / 2);
  }
}

static void OnReply(int index) {
  static uint8_t reply[TCP_READ_MAX];
  int received = recv(static_cast<SOCKET>(currentTcpSocket), reinterpret_cast<char*>(reply),
                      sizeof reply, 0);  // at most the buffer
  ReplyRecord record = {0, 0};
  switch (RecogniseReply(reply, received, &record)) {
    case REPLY_REFUSED_PASSWORD:
      ReportRefusal("パスワード不一致により、【 %s 】から接続を拒否されました", index);
      break;
    case REPLY_REFUSED:
      ReportRefusal("【 %s 】から接続を拒否されました", index);
      break;
    case REPLY_ACCEPTED:
      OnAccepted(index, record);
      break;
    default:
      break;
  }
}

// The peer closed its TCP connection; its UDP link stays until the connection ends.
static void OnPeerClosed(int index) {
  CloseSocket(&tcpSocket[index]);
  currentTcpSocket = NO_SOCKET;
  for (int i = 0, live = LiveEntries(); i < live; ++i) {
    if (tcpSocket[i] != NO_SOCKET) return;
  }
  ReleaseAllLocal();
}

void OnSocket(WPARAM wParam, LPARAM lParam) {
  const Socket s = static_cast<Socket>(wParam);
  if (WSAGETSELECTERROR(lParam) != 0) {
    if (pointerPlaced) pointerPlaced = 0;
    return;
  }
  FindByTcpSocket(s);
  if (currentIndex >= 0) {
    const int index = currentIndex;
    switch (WSAGETSELECTEVENT(lParam)) {
      case FD_CONNECT:
        OnConnected(index);
        break;
      case FD_READ:
        OnReply(index);
        break;
      case FD_CLOSE:
        OnPeerClosed(index);
        break;
      default:
        break;
    }
  }
  FindByUdpSocket(s);
}

void OnWorkerDone() {
  if (waitThread != nullptr) {
    CloseHandle(waitThread);
    waitThread = nullptr;
  }
}
