// Switching the connection to the remote PCs on and off, and the handshake with
// each of them.
#include "connection_control_win.h"

#include <stdio.h>

#include "check_driver.h"
#include "connection_rules.h"
#include "crypto_seam.h"
#include "hook_library_win.h"
#include "link_client.h"
#include "link_key_workers_win.h"
#include "link_seal.h"
#include "local_state.h"
#include "lock_keys.h"
#include "main_window_win.h"
#include "rejoin_schedule.h"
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
// The lock keys each entry's HelloRecord lined up (LOCK_*), to line its remote
// PC up again at the acceptance with what this PC holds by then.
static uint8_t helloLocks[MAX_REMOTES];
// Each entry's handshake, protected or plain (link_client.h).
static LinkClient linkClient[MAX_REMOTES];
// The records built on the GUI thread: the PositionRecord and the ByeRecords
// the sender does not send.
static uint8_t handshakeBuffer[TCP_READ_MAX];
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

// How often the tries of the PCs that left are looked at while one waits.
constexpr UINT REJOIN_TICK_MS = 100;

static void CloseSocket(Socket* holder) {
  if (*holder == NO_SOCKET) return;
  closesocket(static_cast<SOCKET>(*holder));
  *holder = NO_SOCKET;
}

static UINT_PTR LinkTimer(int index) { return TIMER_LINK_FIRST + static_cast<UINT_PTR>(index); }

// The entry's TCP link closed, with its handshake: nothing of it is kept but
// what the run memory keeps.
static void CloseTcpLink(int index) {
  if (index < MAX_REMOTES) {
    KillTimer(mainWindow, LinkTimer(index));
    LinkClientEnd(&linkClient[index]);
  }
  CloseSocket(&tcpSocket[index]);
}

// The entry's UDP link closed once no thread sends on it, and its seal with it.
static void CloseUdpLink(int index) {
  CloseSocket(&udpSocket[index]);
  EndLinkSeal(index);
}

static void ShowNamedBalloon(const char* format, int index, bool warning) {
  char text[MESSAGE_BYTES];
  snprintf(text, sizeof text, format, remoteName[index]);
  ShowTrayBalloon("Velkan", text, warning);
}

void StopRejoins() {
  RejoinEndAll();
  KillTimer(mainWindow, TIMER_REJOIN);
}

// A try of a PC that left is under way on entry's TCP socket.
static bool Rejoining(int index) { return index >= 0 && index < MAX_REMOTES && rejoin[index].state == REJOIN_TRYING; }

static void WatchRejoins() { SetTimer(mainWindow, TIMER_REJOIN, REJOIN_TICK_MS, nullptr); }

// The try did not get through: its socket goes, and a later one comes.
static void RejoinFailed(int index) {
  CloseTcpLink(index);
  RejoinTryFailed(index, GetTickCount());
  WatchRejoins();
}

// The try was refused: the PC is not tried again in this connection, and the
// user is told once, without a box.
static void RejoinRefusedWith(const char* format, int index) {
  CloseTcpLink(index);
  RejoinRefused(index);
  ShowNamedBalloon(format, index, true);
}

static bool MouseMirrored() { return (HookSettings[HOOK_BYTE_SELECT] & SELECT_MOUSE) != 0; }

// Only while no thread sends to the entry: sealed in a protected session.
static void SendBye(int index, Socket s) {
  size_t length = BuildByeRecord(handshakeBuffer, sizeof handshakeBuffer);
  SendToEntry(index, s, handshakeBuffer, static_cast<int>(length));
}

static int LinkedEntries() { return LiveEntries() < MAX_REMOTES ? LiveEntries() : MAX_REMOTES; }

// The sender ends after a ByeRecord to every PC it sends to, behind all that
// was queued before; a PC that holds a link the sender was not told of (a
// check marked it unreachable meanwhile) gets its ByeRecord from here, as its
// remote PC would otherwise stay connected.
static void SendByes() {
  bool unlinked[MAX_REMOTES] = {};
  for (int i = 0, live = LinkedEntries(); i < live; ++i) {
    unlinked[i] = udpSocket[i] != NO_SOCKET && LinkedSocket(i) != udpSocket[i];
  }
  EndSender(true);
  for (int i = 0, live = LinkedEntries(); i < live; ++i) {
    if (unlinked[i]) SendBye(i, udpSocket[i]);
  }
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
  StopRejoins();
  SendByes();
  Sleep(BYE_GRACE_MS);
  for (int i = 0, live = LiveEntries(); i < live; ++i) {
    CloseUdpLink(i);
    CloseTcpLink(i);
  }
  for (uint8_t& outcome : linkOutcome) outcome = LINK_NONE;
  ReleaseAllLocal();
}

void EndConnectionForNewSettings() {
  if (!ConnectionInUse()) return;
  remoteCount = maxRemotes;
  EndConnection();
}

void EndConnectionAtExit() {
  tearingDown = 1;
  StopRejoins();
  SendByes();
  bool released = false;
  for (int i = 0, live = LiveEntries(); i < live; ++i) {
    CloseUdpLink(i);
    if (tcpSocket[i] != NO_SOCKET) {
      CloseTcpLink(i);
      if (!released) {
        released = true;
        ReleaseAllLocal();
      }
    }
  }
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
  // The check may have changed which entries are reachable: input goes to
  // the reachable ones only.
  for (int i = 0, live = LinkedEntries(); i < live; ++i) {
    if (udpSocket[i] != NO_SOCKET) LinkEntry(i, reachable[i] ? udpSocket[i] : NO_SOCKET);
  }
  // The loop works from its own index, the entry passed on to each step.
  for (int i = 0, live = LiveEntries(); i < live; ++i) {
    if (!reachable[i]) continue;
    if (tcpSocket[i] != NO_SOCKET) continue;  // already connected or connecting
    if (RejoinPending(i)) continue;           // it comes back by itself
    if (i < MAX_REMOTES && rejoin[i].state == REJOIN_REFUSED) RejoinDone(i);  // the user asks again
    const Socket tcp = StartTcpConnect(i);
    if (tcp == NO_SOCKET) {
      if (reachableCount > 0) --reachableCount;
      // The link its peer closed earlier leaves the sender before it is closed.
      LinkEntry(i, NO_SOCKET);
      CloseUdpLink(i);
      reachable[i] = NOT_REACHABLE;
      if (Abandoned(start)) return false;
    } else {
      tcpSocket[i] = tcp;
      linkOutcome[i] = LINK_UNDER_WAY;
      if (pointerPlaced) pointerPlaced = 0;
    }
  }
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

// The lock keys toggled on this PC now (LOCK_*).
static uint8_t LocalLocks() {
  uint8_t locks = 0;
  if (LockKeyToggled(VK_CAPITAL)) locks |= LOCK_CAPS;
  if (LockKeyToggled(VK_NUMLOCK)) locks |= LOCK_NUM;
  if (LockKeyToggled(VK_SCROLL)) locks |= LOCK_SCROLL;
  return locks;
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

// What the handshake with every remote PC asks for in this run.
static LinkClientSettings LinkSettings() {
  // The cryptography is looked for only by a run that would use it.
  const bool wanted = Protect != LINK_OFF && PassWord[0] != '\0';
  return {Protect, wanted && CryptoAvailable()};
}

static void CarryLinkStep(int index, Socket tcp, LinkClientStep* step);

// The connect of entry index on its socket tcp has completed: ask for the
// replies and start the handshake (the offer, or the plain HelloRecord).
static void OnConnected(int index, Socket tcp) {
  if (WSAAsyncSelect(static_cast<SOCKET>(tcp), mainWindow, MSG_SOCKET,
                     FD_READ | FD_WRITE | FD_CLOSE) == SOCKET_ERROR) {
    if (Rejoining(index)) {
      RejoinFailed(index);
      return;
    }
    CloseTcpLink(index);
    linkOutcome[index] = LINK_FAILED;
    EndAttemptNobodyTook();
    ShowMessage("ソケットイベントを通知させる設定に失敗しました(C11)", MB_ICONERROR);
    return;
  }
  TurnOnKeepAlive(static_cast<SOCKET>(tcp), KEEPALIVE_IDLE_MS, KEEPALIVE_INTERVAL_MS,
                  KEEPALIVE_PROBES);
  // Each record leaves at once in a segment of its own: an older VelkanR that
  // read the offer and the HelloRecord behind it in one read would drop both.
  const BOOL noDelay = TRUE;
  setsockopt(static_cast<SOCKET>(tcp), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
             sizeof noDelay);
  ReadScreenSize();
  CatchUpKeyState();
  const uint8_t locks = LocalLocks();
  if (index < MAX_REMOTES) helloLocks[index] = locks;
  if (index >= MAX_REMOTES) return;  // never linked: only the first MAX_REMOTES entries connect
  const LinkHelloFields fields = LocalHelloFields((locks & LOCK_CAPS) != 0, (locks & LOCK_NUM) != 0,
                                                  (locks & LOCK_SCROLL) != 0, screenWidth, screenHeight,
                                                  localName);
  LinkClientStep step;
  LinkClientConnected(&linkClient[index], LinkSettings(), remoteName[index], fields, &step);
  CarryLinkStep(index, tcp, &step);
}

static void ReportRefusal(const char* format, int index) {
  char text[MESSAGE_BYTES];
  snprintf(text, sizeof text, format, remoteName[index]);
  ShowMessage(text, MB_ICONERROR);
}

// On the TCP link; in a protected session sealed on the new UDP link, before
// the sender has it, so that nobody else can move the pointer.
static void PlaceRemotePointer(int index, Socket tcp, Socket link) {
  int cursorX = 0;
  int cursorY = 0;
  PhysicalCursorPos(&cursorX, &cursorY);
  int16_t x = 0;
  int16_t y = 0;
  if (!PointerPlacement(switchEdge, screenWidth, screenHeight, cursorX, cursorY, &x, &y)) return;
  size_t length = BuildPositionRecord(handshakeBuffer, sizeof handshakeBuffer, x, y);
  if (LinkSealed(index)) {
    SendToEntry(index, link, handshakeBuffer, static_cast<int>(length));
  } else {
    SendUntilAccepted(static_cast<SOCKET>(tcp), handshakeBuffer, static_cast<int>(length), 0);
  }
}

static void OnAccepted(int index, Socket tcp, const ReplyRecord& reply) {
  const bool rejoining = Rejoining(index);
  if (rejoining && reply.version > HIGHEST_PEER_VERSION) {
    RejoinRefusedWith("【 %s 】から接続を拒否されました", index);
    return;
  }
  const Socket link = OpenUdpLink(mainWindow, index);
  if (link == NO_SOCKET) {
    // A name that no longer resolves has ended the whole connection already.
    if (linkOutcome[index] == LINK_UNDER_WAY) linkOutcome[index] = LINK_FAILED;
    EndAttemptNobodyTook();
    return;
  }
  if (reply.version > HIGHEST_PEER_VERSION) {
    // The peer never joins the sender: its new link is ended from here, and a
    // link left from before its peer closed the TCP connection leaves first.
    SendBye(index, link);
    Sleep(WRONG_PEER_GRACE_MS);
    closesocket(static_cast<SOCKET>(link));
    LinkEntry(index, NO_SOCKET);
    CloseUdpLink(index);
    CloseTcpLink(index);
    linkOutcome[index] = LINK_FAILED;
    EndAttemptNobodyTook();
    ShowMessage("リモートＰＣがVelkanRではありません", MB_ICONERROR);
    return;
  }
  linkOutcome[index] = LINK_ACCEPTED;
  if (MouseMirrored() && !pointerPlaced) {
    pointerPlaced = 1;
    PlaceRemotePointer(index, tcp, link);
  }
  // The connection's one sender starts with its first PC and ends with it.
  const bool first = !connected;
  if (first) {
    connected = 1;
    StartSaverGuard();
    StartSender(platformVersion);
  }
  TellSender(INPUT_PEER_VERSION, static_cast<uint16_t>(reply.platform), 0);
  // A PC that comes back leaves the mouse memory of the others alone.
  if (MouseMirrored() && !rejoining) TellSender(INPUT_MOUSE_AT, screenWidth / 2, screenHeight / 2);
  // A link left from before its peer closed the TCP connection is replaced,
  // and closed once the sender has let go of it.
  const Socket before = udpSocket[index];
  udpSocket[index] = link;
  if (rejoining) {
    // It joins where the local PC holds nothing, and gets what the others get.
    JoinEntry(index, link);
    RejoinDone(index);
    ShowNamedBalloon("【 %s 】と再接続しました", index, false);
  } else {
    LinkEntry(index, link);
  }
  if (before != NO_SOCKET && before != link) closesocket(static_cast<SOCKET>(before));
  // A lock key pressed since the HelloRecord toggled only this PC.
  CatchUpKeyState();
  const uint8_t toggled = index < MAX_REMOTES ? static_cast<uint8_t>(LocalLocks() ^ helloLocks[index]) : 0;
  if (toggled != 0) TellSender(INPUT_LINE_UP, static_cast<uint32_t>(index), toggled);
  if (first) {
    TellSender(INPUT_CONNECTED, 0, 0);
    TellHookLibrary(1);
    SetTrayState(TRAY_CONNECTED, "【接続中】");
  }
}

// The refused remote PC keeps its TCP socket while others are still in the
// attempt; when it was the last, the attempt ends before the box is shown.
static void OnRefused(int index) {
  if (linkOutcome[index] == LINK_UNDER_WAY) linkOutcome[index] = LINK_REFUSED;
  EndAttemptNobodyTook();
}

// What a refusal of each kind says (the name goes into %s); null: said
// elsewhere (a password no HelloRecord can carry is said at start-up).
static const char* RefusalText(uint8_t refusal) {
  switch (refusal) {
    case LINK_REFUSAL_PASSWORD:
      return "パスワード不一致により、【 %s 】から接続を拒否されました";
    case LINK_REFUSAL_REMOTE_REQUIRES:
      return "【 %s 】は暗号化した接続だけを受け付けるため、接続を拒否されました";
    case LINK_REFUSAL_UNPROTECTED:
      return "【 %s 】は暗号化に対応していないため、接続しませんでした";
    case LINK_REFUSAL_DOWNGRADE:
      return "【 %s 】から暗号化の応答がないため、接続しませんでした（以前は暗号化して接続していました）";
    case LINK_REFUSAL_NO_PASSWORD:
      return "PassWordが空のため、【 %s 】と暗号化した接続ができません";
    case LINK_REFUSAL_HANDSHAKE:
      return "【 %s 】との暗号化の確認に失敗したため、接続しませんでした";
    case LINK_REFUSAL_CRYPTO:
      return "【 %s 】との暗号化の準備に失敗したため、接続しませんでした";
    case LINK_REFUSAL_NO_HELLO:
      return nullptr;
    default:
      return "【 %s 】から接続を拒否されました";
  }
}

// Whether this PC, not the remote one, ended the handshake: the remote PC
// then still holds its one slot for the link.
static bool RefusedHere(uint8_t refusal) {
  return refusal == LINK_REFUSAL_UNPROTECTED || refusal == LINK_REFUSAL_NO_PASSWORD ||
         refusal == LINK_REFUSAL_DOWNGRADE ||
         refusal == LINK_REFUSAL_HANDSHAKE || refusal == LINK_REFUSAL_CRYPTO;
}

// A PC refused, or its handshake failed. With closeLink, or a refusal made
// here, its TCP link goes at once: its VelkanR may have taken the connection
// as accepted, or still waits for a HelloRecord, and would hold its one slot.
static void OnLinkRefused(int index, uint8_t refusal, bool closeLink) {
  const char* text = RefusalText(refusal);
  if (Rejoining(index)) {
    if (text == nullptr) {
      RejoinFailed(index);
    } else {
      RejoinRefusedWith(text, index);
    }
    return;
  }
  if (closeLink || RefusedHere(refusal)) CloseTcpLink(index);
  if (text == nullptr) {
    if (linkOutcome[index] == LINK_UNDER_WAY) linkOutcome[index] = LINK_FAILED;
    EndAttemptNobodyTook();
    return;
  }
  OnRefused(index);
  ReportRefusal(text, index);
}

// An acceptance: the entry's links of before let go of, its seal started
// for a protected session, then linked.
static void OnLinkAccepted(int index, Socket tcp, LinkClientStep* step) {
  if (udpSocket[index] != NO_SOCKET) LinkEntry(index, NO_SOCKET);
  EndLinkSeal(index);
  const bool sealed = !step->protectedSession || StartLinkSeal(index, step->keys);
  CryptoWipe(&step->keys, sizeof step->keys);
  if (!sealed) {
    OnLinkRefused(index, LINK_REFUSAL_CRYPTO, true);
    return;
  }
  OnAccepted(index, tcp, step->reply);
}

// Carries out one step of the entry's handshake (link_client.h).
static void CarryLinkStep(int index, Socket tcp, LinkClientStep* step) {
  if (step->stopTimer != LINK_TIMER_NONE) KillTimer(mainWindow, LinkTimer(index));
  if (step->startTimer != LINK_TIMER_NONE) SetTimer(mainWindow, LinkTimer(index), step->timerMs, nullptr);
  if (step->sendLength > 0) {
    SendUntilAccepted(static_cast<SOCKET>(tcp), step->send, static_cast<int>(step->sendLength), 0);
  }
  if (step->derive && !StartLinkKeyWorker(index, step->salt, step->iterations)) {
    const uint8_t none[LINK_KEY_LEN] = {};
    LinkClientStep failed;
    LinkClientKeyReady(&linkClient[index], step->salt, step->iterations, CRYPTO_FAILED, none, &failed);
    CarryLinkStep(index, tcp, &failed);
    return;
  }
  switch (step->outcome) {
    case LINK_CLIENT_ACCEPTED:
      OnLinkAccepted(index, tcp, step);
      break;
    case LINK_CLIENT_REFUSED:
      OnLinkRefused(index, step->refusal, step->closeLink);
      break;
    default:
      break;
  }
}

static void OnReply(int index, Socket tcp) {
  static uint8_t reply[TCP_READ_MAX];
  int received = recv(static_cast<SOCKET>(tcp), reinterpret_cast<char*>(reply),
                      sizeof reply, 0);  // at most the buffer
  if (index >= MAX_REMOTES) return;
  LinkClientStep step;
  LinkClientRead(&linkClient[index], reply, received, &step);
  CarryLinkStep(index, tcp, &step);
}

void OnLinkTimer(UINT_PTR timer) {
  const int index = static_cast<int>(timer - TIMER_LINK_FIRST);
  KillTimer(mainWindow, timer);  // each wait fires once
  if (index < 0 || index >= MAX_REMOTES || tcpSocket[index] == NO_SOCKET) return;
  LinkClientStep step;
  LinkClientTimerFired(&linkClient[index], linkClient[index].timer, &step);
  CarryLinkStep(index, tcpSocket[index], &step);
}

void OnLinkKeyDerived(int index, const uint8_t salt[LINK_SALT_LEN], uint32_t iterations, int result,
                      const uint8_t key[LINK_KEY_LEN]) {
  if (index < 0 || index >= MAX_REMOTES) return;
  LinkClientStep step;
  LinkClientKeyReady(&linkClient[index], salt, iterations, result, key, &step);
  if (tcpSocket[index] == NO_SOCKET) return;  // its link ended: the key is only kept
  CarryLinkStep(index, tcpSocket[index], &step);
}

// A PC of the connection has let go (its VelkanR ended or restarted, its
// network went): it leaves the sender at once, its link is closed, and it is
// tried again in the background.
static void Leave(int index) {
  LinkEntry(index, NO_SOCKET);
  CloseUdpLink(index);
  linkOutcome[index] = LINK_NONE;
  RejoinBegin(index, GetTickCount());
  WatchRejoins();
  ShowNamedBalloon("【 %s 】との接続が切れました", index, true);
}

// The TCP link has closed: by the peer, or with an error (reset, aborted, the
// keep-alive given up). While the connection stands that PC leaves it and
// comes back by itself; once no remote PC holds a TCP link the connection has
// ended for all of them.
static void OnTcpClosed(int index) {
  CloseTcpLink(index);
  // A try turned away (the remote PC's one slot still held) or closed before
  // its reply: tried again later.
  if (Rejoining(index)) {
    RejoinFailed(index);
    return;
  }
  const bool wasIn = linkOutcome[index] == LINK_ACCEPTED;
  if (linkOutcome[index] == LINK_UNDER_WAY) linkOutcome[index] = LINK_FAILED;
  if (EndAttemptNobodyTook()) return;
  for (int i = 0, live = LiveEntries(); i < live; ++i) {
    if (tcpSocket[i] == NO_SOCKET || Rejoining(i)) continue;
    if (connected && wasIn && index < MAX_REMOTES) Leave(index);
    return;
  }
  // Their peers have let go: a ByeRecord in case one still listens, and the
  // links closed, so that nothing of the ended connection is held.
  StopRejoins();
  SendByes();
  for (int i = 0, live = LiveEntries(); i < live; ++i) {
    CloseUdpLink(i);
    CloseTcpLink(i);
  }
  ReleaseAllLocal();
}

// A connect that completed with an error: nothing more comes on its socket,
// which stays in its slot until the attempt ends; a try of a PC that left
// is made again later.
static void OnConnectFailed(int index) {
  if (Rejoining(index)) {
    RejoinFailed(index);
    return;
  }
  if (linkOutcome[index] == LINK_UNDER_WAY) linkOutcome[index] = LINK_FAILED;
  EndAttemptNobodyTook();
}

void OnRejoinTimer() {
  if (tearingDown || !connected) {
    StopRejoins();
    return;
  }
  const uint32_t now = GetTickCount();
  for (int i = 0, live = LinkedEntries(); i < live; ++i) {
    if (RejoinTryTimedOut(i, now)) RejoinFailed(i);
    if (!RejoinDue(i, now)) continue;
    const Socket tcp = StartTcpConnect(i, true);
    if (tcp == NO_SOCKET) {
      RejoinTryFailed(i, now);
    } else {
      tcpSocket[i] = tcp;
    }
  }
  if (!RejoinAnyPending()) KillTimer(mainWindow, TIMER_REJOIN);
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
  // UDP notifications cause nothing.
}
