// Switching the connection to the remote PCs on and off, and the handshake with
// each of them.
#include "connection_control_win.h"

#include <stdio.h>

#include "check_driver.h"
#include "connection_rules.h"
#include "forwarding.h"
#include "hook_library_win.h"
#include "local_state.h"
#include "lock_keys.h"
#include "main_window_win.h"
#include "remote_links_win.h"
#include "remote_table.h"
#include "sender.h"
#include "sender_control.h"
#include "settings_file.h"
#include "wire.h"

uint8_t switchEdge;
uint8_t pointerPlaced;
uint8_t startRunning;

// 1 from the program's end on (EndConnectionAtExit): a start that comes back
// from a nested message loop (a box) after it opens no connect.
static uint8_t tearingDown;

// What became of each entry's connect in the current attempt (LINK_*).
static uint8_t linkOutcome[TABLE_SLOTS];
// Moves on at every start and at every end of an attempt. A start that finds it
// moved after a box was ended or replaced while the box was up, and goes no
// further (README, Conventions: boxes run nested message loops).
static uint32_t attemptSerial;

// Keep-alive on the TCP links: the session ends after about 5 + 10 x 1 = 15 s
// of silence (Windows sends 10 probes; where the count cannot be set, the
// system's own is used), so an outage of a few seconds (a Wi-Fi roam, a cable
// re-seated) leaves it standing, while a remote PC that has let go is noticed.
constexpr ULONG KEEPALIVE_IDLE_MS = 5000;
constexpr ULONG KEEPALIVE_INTERVAL_MS = 1000;
constexpr ULONG KEEPALIVE_PROBES = 10;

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
  const SwitchMessage request = DecodeSwitchMessage(static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam));
  switchEdge = request.edge;
  if (request.ask == SWITCH_ASK_END || (StartReChk == 1 && reachableCount == 0)) {
    EndConnection();
  } else if (request.ask == SWITCH_ASK_START) {
    StartConnection();
  }
}

void EndConnection() {
  ++attemptSerial;
  if (MouseMirrored() && pointerPlaced) pointerPlaced = 0;
  EndSender();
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
  for (uint8_t& outcome : linkOutcome) outcome = LINK_NONE;
  currentUdpSocket = NO_SOCKET;
  currentTcpSocket = NO_SOCKET;
  ReleaseAllLocal();
}

void EndConnectionForNewSettings() {
  if (!ConnectionInUse()) return;
  remoteCount = maxRemotes;
  EndConnection();
}

void EndConnectionAtExit() {
  tearingDown = 1;
  EndSender();
  bool released = false;
  for (int i = 0, live = LiveEntries(); i < live; ++i) {
    if (udpSocket[i] != NO_SOCKET) {
      SendBye(udpSocket[i]);
      CloseSocket(&udpSocket[i]);
    }
    if (tcpSocket[i] != NO_SOCKET) {
      CloseSocket(&tcpSocket[i]);
      if (!released) {
        released = true;
        ReleaseAllLocal();
      }
    }
  }
  currentUdpSocket = NO_SOCKET;
  currentTcpSocket = NO_SOCKET;
}

static bool Abandoned(uint32_t start) { return tearingDown || attemptSerial != start; }

// The check and the connects of the start `start`; remote PCs that already hold
// a TCP socket are left alone. False when the attempt was ended (or the program
// torn down) inside one of its boxes or the re-check's; nothing more is started then.
static bool StartConnects(uint32_t start) {
  if (MouseMirrored() && pointerPlaced) pointerPlaced = 0;
  if (remoteCount == 0) {
    ShowMessage("リモートＰＣの登録がありません", MB_ICONWARNING);
    return !Abandoned(start);
  }
  if (StartReChk == 1) {
    bool silent[TABLE_SLOTS];
    RecheckReachable(silent);
    for (int i = 0, live = LiveEntries(); i < live; ++i) {
      if (!silent[i]) continue;
      ReportNoAnswer(i);
      if (Abandoned(start)) return false;
    }
  } else {
    checkDone = 0;
    RunAvailabilityCheck();
    if (Abandoned(start)) return false;
  }
  if (reachableCount == 0) {
    ShowMessage("接続可能なリモートＰＣはありません", MB_ICONWARNING);
    return !Abandoned(start);
  }
  // The check may have changed which entries are reachable.
  PublishLinks();
  // The loop works from its own index: currentIndex may move inside a failure box.
  for (int i = 0, live = LiveEntries(); i < live; ++i) {
    if (!reachable[i]) continue;
    currentIndex = i;
    currentTcpSocket = tcpSocket[i];
    if (tcpSocket[i] != NO_SOCKET) continue;  // already connected or connecting
    if (StartTcpConnect(remoteName[i]) == NO_SOCKET) {
      if (reachableCount > 0) --reachableCount;
      EndSender();
      CloseSocket(&udpSocket[i]);  // the link its peer closed earlier
      currentUdpSocket = NO_SOCKET;
      currentTcpSocket = NO_SOCKET;
      tcpSocket[i] = NO_SOCKET;
      reachable[i] = NOT_REACHABLE;
      if (Abandoned(start)) return false;
    } else {
      linkOutcome[i] = LINK_UNDER_WAY;
      if (pointerPlaced) pointerPlaced = 0;
    }
  }
  if (connected) StartSender(platformVersion);
  return true;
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

// An attempt that every remote PC refused or failed is ended as a press would
// end it: the refusing remote PCs' slots are freed at once, and the hook library
// takes the next press as a new start. A running start decides at its own end.
static bool EndAttemptNobodyTook() {
  if (startRunning || connected) return false;
  if (!AttemptFailedEverywhere(linkOutcome, LiveEntries())) return false;
  EndConnection();
  return true;
}

// Every start is answered with SetSet (the start-pending rule of
// hook_contract.h). A start that left no connect under way is answered at
// once, so the next press is a start again.
void StartConnection() {
  if (tearingDown) return;
  const uint8_t outer = startRunning;  // a start may run inside another's box
  startRunning = 1;
  const uint32_t start = ++attemptSerial;
  // Outcomes of entries without a socket belong to an earlier attempt.
  for (int i = 0; i < TABLE_SLOTS; ++i) {
    if (tcpSocket[i] == NO_SOCKET) linkOutcome[i] = LINK_NONE;
  }
  const bool finished = StartConnects(start);
  startRunning = outer;
  if (tearingDown) return;
  // Outcomes that came in during its boxes (or a nested start's) are decided now.
  if (EndAttemptNobodyTook()) return;
  // Ended or replaced inside a box: whoever did so has told the library.
  if (!finished) return;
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

// The connect of entry index on its socket tcp has completed: ask for the
// replies and send the HelloRecord.
static void OnConnected(int index, Socket tcp) {
  if (WSAAsyncSelect(static_cast<SOCKET>(tcp), mainWindow, MSG_SOCKET,
                     FD_READ | FD_WRITE | FD_CLOSE) == SOCKET_ERROR) {
    CloseSocket(&tcpSocket[index]);
    currentTcpSocket = NO_SOCKET;
    linkOutcome[index] = LINK_FAILED;
    EndAttemptNobodyTook();
    ShowMessage("ソケットイベントを通知させる設定に失敗しました(C11)", MB_ICONERROR);
    return;
  }
  TurnOnKeepAlive(static_cast<SOCKET>(tcp), KEEPALIVE_IDLE_MS, KEEPALIVE_INTERVAL_MS,
                  KEEPALIVE_PROBES);
  ReadScreenSize();
  CatchUpKeyState();
  const bool caps = LockKeyToggled(VK_CAPITAL);
  const bool num = LockKeyToggled(VK_NUMLOCK);
  const bool scroll = LockKeyToggled(VK_SCROLL);
  size_t length = BuildLocalHello(sendBuffer, sizeof sendBuffer, caps, num, scroll, screenWidth,
                                  screenHeight, localName);
  // A password the record cannot carry (over 255 bytes, or holding ETX) is not
  // sent cut short: the remote PC gets no hello and can never accept.
  if (length == 0) {
    linkOutcome[index] = LINK_FAILED;
    EndAttemptNobodyTook();
    return;
  }
  SendUntilAccepted(static_cast<SOCKET>(tcp), sendBuffer, static_cast<int>(length), 0);
}

static void ReportRefusal(const char* format, int index) {
  char text[MESSAGE_BYTES];
  snprintf(text, sizeof text, format, remoteName[index]);
  ShowMessage(text, MB_ICONERROR);
}

static void PlaceRemotePointer(Socket tcp) {
  int cursorX = 0;
  int cursorY = 0;
  PhysicalCursorPos(&cursorX, &cursorY);
  int16_t x = 0;
  int16_t y = 0;
  if (!PointerPlacement(switchEdge, screenWidth, screenHeight, cursorX, cursorY, &x, &y)) return;
  size_t length = BuildPositionRecord(sendBuffer, sizeof sendBuffer, x, y);
  SendUntilAccepted(static_cast<SOCKET>(tcp), sendBuffer, static_cast<int>(length), 0);
}

static void OnAccepted(int index, Socket tcp, const ReplyRecord& reply) {
  // What the sender reads and the links it sends on change only while it does
  // not run: it ends with everything queued sent, and starts again below.
  EndSender();
  const Socket link = OpenUdpLink(mainWindow, remoteName[index]);
  if (link == NO_SOCKET) {
    // A name that no longer resolves has ended the whole connection already.
    if (linkOutcome[index] == LINK_UNDER_WAY) linkOutcome[index] = LINK_FAILED;
    EndAttemptNobodyTook();
    return;
  }
  // A link left from before its peer closed the TCP connection is replaced.
  if (udpSocket[index] != link) CloseSocket(&udpSocket[index]);
  udpSocket[index] = link;
  remotePlatformVersion = reply.platform;
  if (reply.version > HIGHEST_PEER_VERSION) {
    SendBye(link);
    Sleep(WRONG_PEER_GRACE_MS);
    CloseSocket(&udpSocket[index]);
    CloseSocket(&tcpSocket[index]);
    currentUdpSocket = NO_SOCKET;
    currentTcpSocket = NO_SOCKET;
    linkOutcome[index] = LINK_FAILED;
    EndAttemptNobodyTook();
    ShowMessage("リモートＰＣがVelkanRではありません", MB_ICONERROR);
    return;
  }
  linkOutcome[index] = LINK_ACCEPTED;
  if (MouseMirrored() && !pointerPlaced) {
    pointerPlaced = 1;
    PlaceRemotePointer(tcp);
  }
  if (!connected) {
    // What the hook queued after the last connection's end is not this one's.
    DiscardQueuedInput();
    connected = 1;
    StartSaverGuard();
    TellHookLibrary(1);
    SetTrayState(TRAY_CONNECTED, "【接続中】");
  }
  if (MouseMirrored()) {
    lastMouseX = static_cast<uint16_t>(screenWidth / 2);
    lastMouseY = static_cast<uint16_t>(screenHeight / 2);
  }
  StartSender(platformVersion);
}

// The refused remote PC keeps its TCP socket while others are still in the
// attempt; when it was the last, the attempt ends before the box is shown.
static void OnRefused(int index) {
  if (linkOutcome[index] == LINK_UNDER_WAY) linkOutcome[index] = LINK_REFUSED;
  EndAttemptNobodyTook();
}

static void OnReply(int index, Socket tcp) {
  static uint8_t reply[TCP_READ_MAX];
  int received = recv(static_cast<SOCKET>(tcp), reinterpret_cast<char*>(reply),
                      sizeof reply, 0);  // at most the buffer
  ReplyRecord record = {0, 0};
  switch (RecogniseReply(reply, received, &record)) {
    case REPLY_REFUSED_PASSWORD:
      OnRefused(index);
      ReportRefusal("パスワード不一致により、【 %s 】から接続を拒否されました", index);
      break;
    case REPLY_REFUSED:
      OnRefused(index);
      ReportRefusal("【 %s 】から接続を拒否されました", index);
      break;
    case REPLY_ACCEPTED:
      OnAccepted(index, tcp, record);
      break;
    default:
      break;
  }
}

// The TCP link has closed: by the peer, or with an error (reset, aborted, the
// keep-alive given up). While the connection stands its UDP link stays; once no
// remote PC holds a TCP link the connection has ended for all of them.
static void OnTcpClosed(int index) {
  CloseSocket(&tcpSocket[index]);
  currentTcpSocket = NO_SOCKET;
  if (linkOutcome[index] == LINK_UNDER_WAY) linkOutcome[index] = LINK_FAILED;
  if (EndAttemptNobodyTook()) return;
  for (int i = 0, live = LiveEntries(); i < live; ++i) {
    if (tcpSocket[i] != NO_SOCKET) return;
  }
  // Their peers have let go: a ByeRecord in case one still listens, and the
  // links closed, so that nothing of the ended connection is held.
  EndSender();
  for (int i = 0, live = LiveEntries(); i < live; ++i) {
    if (udpSocket[i] == NO_SOCKET) continue;
    SendBye(udpSocket[i]);
    CloseSocket(&udpSocket[i]);
  }
  currentUdpSocket = NO_SOCKET;
  ReleaseAllLocal();
}

// A connect that completed with an error: nothing more comes on its socket,
// which stays in its slot until the attempt ends.
static void OnConnectFailed(int index) {
  if (linkOutcome[index] == LINK_UNDER_WAY) linkOutcome[index] = LINK_FAILED;
  EndAttemptNobodyTook();
}

void OnSocket(WPARAM wParam, LPARAM lParam) {
  const Socket s = static_cast<Socket>(wParam);
  const unsigned event = WSAGETSELECTEVENT(lParam);
  if (WSAGETSELECTERROR(lParam) != 0) {
    if (pointerPlaced) pointerPlaced = 0;
    // A close with an error and a failed connect still end their link; every
    // other notification with an error is dropped.
    if (event != FD_CLOSE && event != FD_CONNECT) return;
    const int index = FindByTcpSocket(s);
    if (index < 0) return;
    if (event == FD_CLOSE) {
      OnTcpClosed(index);
    } else {
      OnConnectFailed(index);
    }
    return;
  }
  const int index = FindByTcpSocket(s);
  if (index >= 0) {
    switch (event) {
      case FD_CONNECT:
        OnConnected(index, s);
        break;
      case FD_READ:
        OnReply(index, s);
        break;
      case FD_CLOSE:
        OnTcpClosed(index);
        break;
      default:
        break;
    }
  }
  // UDP notifications cause nothing more; the look-up shows their entry.
  FindByUdpSocket(s);
}
