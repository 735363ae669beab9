// The sender thread's loop, and the input writer's way into it.
#include "sender.h"

#include <string.h>

#include <thread>

#include "fan_out.h"
#include "fan_out_seam.h"
#include "forward_target.h"
#include "forwarding.h"
#include "forward_seam.h"
#include "hook_contract.h"
#include "link_records.h"
#include "local_state.h"
#include "wire.h"

SpscRing<InputEvent, INPUT_QUEUE_LENGTH> inputQueue;
SpscRing<ControlEvent, CONTROL_QUEUE_LENGTH> controlQueue;
std::atomic<uint32_t> controlApplied{0};
// Shared: set by the GUI thread while it stamps and queues a control event,
// read by the sender before it takes input.
static std::atomic<bool> controlStamping{false};

// A record of what is pressed: keys by bit vk + 256 x extended, and buttons.
struct PressSet {
  uint32_t keyBits[512 / 32];
  uint8_t buttons;
};

// The input writer's own record of what the queue holds pressed. Only the one
// writer thread touches it (the hook thread, or the GUI thread for a library
// that only posts; a library is loaded by the GUI thread before its hook runs).
static PressSet queuedHeld;
// Set once a stop has gone into the reserve; cleared when the queue has room again.
static bool stopInReserve;

// The sender's own copy of the links, kept by INPUT_LINK in input order, so a
// record goes to exactly the PCs linked when its event was queued. The
// sender's alone (SenderBegin runs before its thread starts).
static Socket senderSockets[MAX_REMOTES];
static int senderLinks;
// Between INPUT_CONNECTED and INPUT_STOP: input is mirrored.
static bool mirroring;
// What the mirrored input holds pressed, and the joins that wait until it
// holds nothing, with the lock keys to line up at each.
static PressSet mirroredHeld;
static Socket joinSockets[MAX_REMOTES];
static uint8_t joinLineUp[MAX_REMOTES];

// What the records sent hold down on the remote PCs, the HeldRecord's content
// for the protected sessions: a lost release is let go of there once a
// HeldRecord no longer shows it. It goes out HELD_EMPTY_SENDS times,
// HELD_REPEAT_MS apart, when the set becomes empty, and every HELD_EVERY_MS
// while something is held. The sender's alone.
constexpr uint8_t HELD_EMPTY_SENDS = 3;
constexpr uint32_t HELD_REPEAT_MS = 50;
constexpr uint32_t HELD_EVERY_MS = 500;
static HeldSet sentHeld;
static uint8_t heldEmptySends;  // HeldRecords still due since the set became empty
static uint32_t heldSentAt;     // TickCount() of the last, or of the first press

// The button a mouse message presses (*press) or releases, 0 for none.
static uint8_t ButtonOf(uint32_t message, bool* press) {
  *press = true;
  switch (message) {
    case 0x201: return HELD_BUTTON_LEFT;
    case 0x204: return HELD_BUTTON_RIGHT;
    case 0x207: return HELD_BUTTON_MIDDLE;
    case 0x20B: return HELD_BUTTON_X;
    default: break;
  }
  *press = false;
  switch (message) {
    case 0x202: return HELD_BUTTON_LEFT;
    case 0x205: return HELD_BUTTON_RIGHT;
    case 0x208: return HELD_BUTTON_MIDDLE;
    case 0x20C: return HELD_BUTTON_X;
    default: return 0;
  }
}

// A key or button event: what it presses or releases in a PressSet (a mask of
// its word, or of the buttons), and whether it presses.
struct HeldChange {
  bool key;
  unsigned word;
  uint32_t mask;  // 0: the event presses and releases nothing
  bool press;
};

static HeldChange ChangeOf(const InputEvent& event) {
  if (event.kind == INPUT_KEY_EVENT) {
    const KeyMessage key = DecodeKeyMessage(event.code, event.info);
    const unsigned bit = key.vk + (key.extended ? 256u : 0u);
    return {true, bit / 32, 1u << (bit % 32), !key.released};
  }
  bool press = false;
  const uint8_t button = event.kind == INPUT_MOUSE_EVENT ? ButtonOf(event.code, &press) : 0;
  return {false, 0, button, press};
}

// Whether the event releases something the set holds.
static bool Releases(const PressSet& held, const HeldChange& change) {
  const uint32_t bits = change.key ? held.keyBits[change.word] : held.buttons;
  return change.mask != 0 && !change.press && (bits & change.mask) != 0;
}

static void Note(PressSet* held, const HeldChange& change) {
  if (change.key) {
    uint32_t& word = held->keyBits[change.word];
    word = change.press ? word | change.mask : word & ~change.mask;
  } else if (change.mask != 0) {
    held->buttons = static_cast<uint8_t>(change.press ? held->buttons | change.mask : held->buttons & ~change.mask);
  }
}

static bool HoldsNothing(const PressSet& held) {
  for (uint32_t word : held.keyBits) {
    if (word != 0) return false;
  }
  return held.buttons == 0;
}

static void QueueInput(const InputEvent& event) {
  const HeldChange change = ChangeOf(event);
  if (RingCount(inputQueue) < INPUT_QUEUE_LENGTH - INPUT_RESERVE) {
    stopInReserve = false;
  } else if (event.kind == INPUT_STOP) {
    if (stopInReserve) return;
    stopInReserve = true;
  } else if (!Releases(queuedHeld, change)) {
    return;  // the reserve takes only the releases of what the queue holds
  }
  Note(&queuedHeld, change);
  bool wake = false;
  if (!RingPush(inputQueue, event, &wake)) return;  // cannot happen: the reserve holds it
  if (wake) WakeThread(WAKE_SENDER);
}

int TakeHookInput(int kind, uint32_t wParam, uint32_t lParam) {
  InputEvent event = {INPUT_KEY_EVENT, wParam, lParam, NO_SOCKET};
  switch (kind) {
    case HOOK_SINK_KEY: break;
    case HOOK_SINK_MOUSE: event.kind = INPUT_MOUSE_EVENT; break;
    case HOOK_SINK_END: event.kind = INPUT_STOP; break;
    default: return 0;
  }
  QueueInput(event);
  return 1;
}

bool QueueControl(const InputEvent& event) {
  controlStamping.store(true, std::memory_order_seq_cst);
  const ControlEvent control = {event, inputQueue.tail.load(std::memory_order_seq_cst)};
  ControlStamped();
  bool wake = false;
  const bool queued = RingPush(controlQueue, control, &wake);
  controlStamping.store(false, std::memory_order_seq_cst);
  if (wake) WakeThread(WAKE_SENDER);
  return queued;
}

// The control event due before the next input event, or null. The caller has
// looked at that input and then seen no stamp under way (ControlMayFollow).
static const ControlEvent* DueControl() {
  const ControlEvent* control = RingPeek(controlQueue, 0);
  if (control == nullptr) return nullptr;
  const uint32_t taken = inputQueue.head.load(std::memory_order_relaxed);
  return static_cast<int32_t>(taken - control->at) >= 0 ? control : nullptr;
}

// Whether the GUI thread is stamping a control event: then input already seen
// may still come after it, and none is taken until the event is in its queue.
// Sequentially consistent with QueueControl: input seen before a false here
// was queued before any stamp still to be taken, so it goes before that event.
static bool ControlMayFollow() { return controlStamping.load(std::memory_order_seq_cst); }

bool NextInputIsMove() {
  const InputEvent* next = RingPeek(inputQueue, 0);
  if (ControlMayFollow() || DueControl() != nullptr) return false;
  return next != nullptr && next->kind == INPUT_MOUSE_EVENT && next->code == MOUSE_MESSAGE_MOVE;
}

static bool HeldAny(const HeldSet& held) {
  for (uint8_t byte : held.keys) {
    if (byte != 0) return true;
  }
  return held.buttons != 0;
}

static uint8_t ButtonOfRecord(uint8_t code, bool* press) {
  *press = code == MOUSE_LDOWN || code == MOUSE_RDOWN || code == MOUSE_MDOWN;
  switch (code) {
    case MOUSE_LDOWN: case MOUSE_LUP: return HELD_BUTTON_LEFT;
    case MOUSE_RDOWN: case MOUSE_RUP: return HELD_BUTTON_RIGHT;
    case MOUSE_MDOWN: case MOUSE_MUP: return HELD_BUTTON_MIDDLE;
    default: return 0;
  }
}

// The sent record's change to what the remote PCs hold.
static void NoteSent(const uint8_t* record, int length) {
  InputRecord sent;
  const int kind = RecogniseUdpRecord(record, length, &sent);
  const bool before = HeldAny(sentHeld);
  if (kind == UDP_KEY) {
    const uint8_t bit = static_cast<uint8_t>(1u << (sent.vk % 8));
    uint8_t& byte = sentHeld.keys[sent.vk / 8];
    byte = static_cast<uint8_t>(sent.up ? byte & ~bit : byte | bit);
  } else if (kind == UDP_MOUSE) {
    bool press = false;
    const uint8_t button = ButtonOfRecord(sent.code, &press);
    sentHeld.buttons = static_cast<uint8_t>(press ? sentHeld.buttons | button : sentHeld.buttons & ~button);
  } else {
    return;
  }
  const bool after = HeldAny(sentHeld);
  if (before && !after) {
    heldEmptySends = HELD_EMPTY_SENDS;
    heldSentAt = TickCount() - HELD_REPEAT_MS;  // the first goes at once
  } else if (!before && after) {
    heldEmptySends = 0;
    heldSentAt = TickCount();
  }
}

// Milliseconds until the next HeldRecord, WAKE_FOREVER when none is due.
static uint32_t HeldWait(uint32_t now) {
  if (!mirroring) return WAKE_FOREVER;
  const uint32_t every = heldEmptySends > 0 ? HELD_REPEAT_MS : HeldAny(sentHeld) ? HELD_EVERY_MS : 0;
  if (every == 0) return WAKE_FOREVER;
  const uint32_t since = now - heldSentAt;
  return since >= every ? 0 : every - since;
}

static void SendHeldWhenDue() {
  const uint32_t now = TickCount();
  if (HeldWait(now) != 0) return;
  if (heldEmptySends > 0) --heldEmptySends;
  heldSentAt = now;
  uint8_t record[HELD_RECORD_LEN];
  const size_t length = BuildHeldRecord(record, sizeof record, sentHeld);
  FanOutRecord(record, static_cast<int>(length), senderSockets, senderLinks, FAN_TO_SEALED);
}

void SendToAll(const uint8_t* record, int length) {
  FanOutRecord(record, length, senderSockets, senderLinks);
  NoteSent(record, length);
}

static void End(bool bye) {
  if (bye) {
    // A PC whose join still waits has accepted: it is ended too.
    Socket ending[MAX_REMOTES];
    for (int i = 0; i < MAX_REMOTES; ++i) ending[i] = senderSockets[i] != NO_SOCKET ? senderSockets[i] : joinSockets[i];
    uint8_t record[BYE_RECORD_LEN];
    const size_t length = BuildByeRecord(record, sizeof record);
    FanOutRecord(record, static_cast<int>(length), ending, MAX_REMOTES);
  }
  // Each thread ends after its Bye; once all have, the sockets may be closed.
  FanOutStop();
  FanOutDrain();
  mirroring = false;
  senderLinks = 0;
}

// Sleeps unless either queue has something; a wake may stay pending from a
// queue that was announced and then found busy, and only ends a later sleep early.
static void SleepUntilInput() {
  const uint32_t wait = HeldWait(TickCount());
  if (wait == 0) return;
  if (RingMaySleep(inputQueue) && RingMaySleep(controlQueue)) SleepUntilWoken(WAKE_SENDER, wait);
}

static void Link(uint32_t entry, Socket s) {
  if (entry >= MAX_REMOTES) return;
  joinSockets[entry] = NO_SOCKET;
  joinLineUp[entry] = 0;
  const Socket before = senderSockets[entry];
  senderSockets[entry] = s;
  if (static_cast<int>(entry) >= senderLinks) senderLinks = static_cast<int>(entry) + 1;
  // The GUI thread closes the socket replaced once this is counted.
  if (before != NO_SOCKET && before != s) FanOutDrain();
}

// The lock keys' own records, as the hook reports them and forwarding sends them.
struct LockKey {
  uint8_t bit;
  uint8_t vk;
  uint8_t scan;
  bool extended;
};
constexpr LockKey LOCK_KEYS[] = {
    {LOCK_CAPS, 0x14, 0x3A, false}, {LOCK_NUM, 0x90, 0x45, true}, {LOCK_SCROLL, 0x91, 0x46, false}};

static void LineUp(uint32_t entry, uint32_t locks) {
  if (entry >= MAX_REMOTES || senderSockets[entry] == NO_SOCKET) return;
  Socket only[MAX_REMOTES];
  for (Socket& s : only) s = NO_SOCKET;
  only[entry] = senderSockets[entry];
  uint8_t record[KEY_RECORD_LEN];
  for (const LockKey& key : LOCK_KEYS) {
    if ((locks & key.bit) == 0) continue;
    for (int up = 0; up < 2; ++up) {
      const size_t length = BuildKeyRecord(record, sizeof record, up != 0, key.extended, key.vk, key.scan);
      FanOutRecord(record, static_cast<int>(length), only, static_cast<int>(entry) + 1);
    }
  }
}

// The joins that wait come in once nothing mirrored is held.
static void JoinWhenNothingHeld() {
  if (!HoldsNothing(mirroredHeld)) return;
  for (uint32_t entry = 0; entry < MAX_REMOTES; ++entry) {
    const Socket s = joinSockets[entry];
    if (s == NO_SOCKET) continue;
    const uint8_t locks = joinLineUp[entry];
    Link(entry, s);
    if (locks != 0) LineUp(entry, locks);
  }
}

// Returns true when the sender ends.
static bool ApplyControl(const InputEvent& event) {
  switch (event.kind) {
    case INPUT_LINK:
      Link(event.code, event.socket);
      break;
    case INPUT_JOIN:
      if (event.code < MAX_REMOTES && event.socket != NO_SOCKET) {
        joinSockets[event.code] = event.socket;
        JoinWhenNothingHeld();
      }
      break;
    case INPUT_PEER_VERSION:
      remotePlatformVersion = static_cast<int16_t>(event.code & 0xFFFF);
      break;
    case INPUT_MOUSE_AT:
      lastMouseX = static_cast<uint16_t>(event.code);
      lastMouseY = static_cast<uint16_t>(event.info);
      break;
    case INPUT_LINE_UP:
      if (event.code < MAX_REMOTES && joinSockets[event.code] != NO_SOCKET) {
        joinLineUp[event.code] = static_cast<uint8_t>(joinLineUp[event.code] | event.info);
      } else {
        LineUp(event.code, event.info);
      }
      break;
    case INPUT_CONNECTED:
      mirroring = true;
      break;
    case INPUT_BYE:
    case INPUT_END:
      End(event.kind == INPUT_BYE);
      return true;
    default:
      break;
  }
  return false;
}

void SenderBegin() {
  for (Socket& s : senderSockets) s = NO_SOCKET;
  for (Socket& s : joinSockets) s = NO_SOCKET;
  memset(joinLineUp, 0, sizeof joinLineUp);
  mirroredHeld = PressSet{};
  sentHeld = HeldSet{};
  heldEmptySends = 0;
  heldSentAt = 0;
  senderLinks = 0;
  mirroring = false;
  controlApplied.store(0, std::memory_order_relaxed);
}

bool SenderTakeWaiting(int localVersion) {
  for (;;) {
    const InputEvent* front = RingPeek(inputQueue, 0);
    if (ControlMayFollow()) {
      std::this_thread::yield();
      continue;
    }
    const ControlEvent* control = DueControl();
    if (control != nullptr) {
      const InputEvent event = control->event;
      RingPop(controlQueue);
      const bool ended = ApplyControl(event);
      controlApplied.fetch_add(1, std::memory_order_seq_cst);
      if (ended) return true;
      continue;
    }
    if (front == nullptr) {
      SendHeldWhenDue();
      return false;
    }
    const InputEvent event = *front;
    // Popped before the decision, so the stale-move gate sees what waits behind.
    RingPop(inputQueue);
    switch (event.kind) {
      case INPUT_KEY_EVENT:
      case INPUT_MOUSE_EVENT: {
        if (!mirroring) break;
        if (event.kind == INPUT_KEY_EVENT) {
          ForwardKey(event.code, event.info, localVersion);
        } else {
          ForwardMouse(event.code, event.info, localVersion);
        }
        const HeldChange change = ChangeOf(event);
        const bool released = Releases(mirroredHeld, change);
        Note(&mirroredHeld, change);
        if (released) JoinWhenNothingHeld();
        SendHeldWhenDue();
        break;
      }
      case INPUT_STOP:
        mirroring = false;
        break;
      default:
        break;
    }
  }
}

void SenderRun(int localVersion) {
  while (!SenderTakeWaiting(localVersion)) SleepUntilInput();
}
