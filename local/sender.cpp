// The sender thread's loop, and the input writer's way into it.
#include "sender.h"

#include <thread>

#include "fan_out.h"
#include "fan_out_seam.h"
#include "forward_target.h"
#include "forwarding.h"
#include "hook_contract.h"
#include "local_state.h"
#include "wire.h"

SpscRing<InputEvent, INPUT_QUEUE_LENGTH> inputQueue;
SpscRing<ControlEvent, CONTROL_QUEUE_LENGTH> controlQueue;
std::atomic<uint32_t> controlApplied{0};
// Shared: set by the GUI thread while it stamps and queues a control event,
// read by the sender before it takes input.
static std::atomic<bool> controlStamping{false};

// The input writer's own record of what the queue holds pressed: bit vk + 256
// x extended for a key, the button's bit in heldButtons. Only the one writer
// thread touches them (the hook thread, or the GUI thread for a library that
// only posts; a library is loaded by the GUI thread before its hook runs).
static uint32_t heldKeyBits[512 / 32];
static uint8_t heldButtons;
// Set once a stop has gone into the reserve; cleared when the queue has room again.
static bool stopInReserve;

// The sender's own copy of the links, kept by INPUT_LINK in input order, so a
// record goes to exactly the PCs linked when its event was queued. The
// sender's alone (SenderBegin runs before its thread starts).
static Socket senderSockets[MAX_REMOTES];
static int senderLinks;
// Between INPUT_CONNECTED and INPUT_STOP: input is mirrored.
static bool mirroring;

enum : uint8_t { BUTTON_LEFT = 0x01, BUTTON_RIGHT = 0x02, BUTTON_MIDDLE = 0x04, BUTTON_X = 0x08 };

// The button a mouse message presses (*press) or releases, 0 for none.
static uint8_t ButtonOf(uint32_t message, bool* press) {
  *press = true;
  switch (message) {
    case 0x201: return BUTTON_LEFT;
    case 0x204: return BUTTON_RIGHT;
    case 0x207: return BUTTON_MIDDLE;
    case 0x20B: return BUTTON_X;
    default: break;
  }
  *press = false;
  switch (message) {
    case 0x202: return BUTTON_LEFT;
    case 0x205: return BUTTON_RIGHT;
    case 0x208: return BUTTON_MIDDLE;
    case 0x20C: return BUTTON_X;
    default: return 0;
  }
}

// Whether an event may take the queue's reserve, updating what the queue
// holds pressed when it is queued (`queue`).
static bool Releases(const InputEvent& event, bool queue) {
  if (event.kind == INPUT_STOP) {
    if (stopInReserve) return false;
    if (queue) stopInReserve = true;
    return true;
  }
  if (event.kind == INPUT_KEY_EVENT) {
    const KeyMessage key = DecodeKeyMessage(event.code, event.info);
    const unsigned bit = key.vk + (key.extended ? 256u : 0u);
    uint32_t& word = heldKeyBits[bit / 32];
    const uint32_t mask = 1u << (bit % 32);
    const bool held = (word & mask) != 0;
    if (queue) word = key.released ? word & ~mask : word | mask;
    return key.released && held;
  }
  bool press = false;
  const uint8_t button = ButtonOf(event.code, &press);
  const bool held = (heldButtons & button) != 0;
  if (queue && button != 0) heldButtons = press ? heldButtons | button : heldButtons & ~button;
  return button != 0 && !press && held;
}

static void QueueInput(const InputEvent& event) {
  const uint32_t waiting = RingCount(inputQueue);
  if (waiting < INPUT_QUEUE_LENGTH - INPUT_RESERVE) {
    stopInReserve = false;
    Releases(event, true);
  } else if (!Releases(event, false)) {
    return;
  } else {
    Releases(event, true);
  }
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

void SendToAll(const uint8_t* record, int length) {
  FanOutRecord(record, length, senderSockets, senderLinks);
}

static void End(bool bye) {
  if (bye) {
    uint8_t record[BYE_RECORD_LEN];
    const size_t length = BuildByeRecord(record, sizeof record);
    FanOutRecord(record, static_cast<int>(length), senderSockets, senderLinks);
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
  if (RingMaySleep(inputQueue) && RingMaySleep(controlQueue)) SleepUntilWoken(WAKE_SENDER);
}

static void Link(uint32_t entry, Socket s) {
  if (entry >= MAX_REMOTES) return;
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

// Returns true when the sender ends.
static bool ApplyControl(const InputEvent& event) {
  switch (event.kind) {
    case INPUT_LINK:
      Link(event.code, event.socket);
      break;
    case INPUT_PEER_VERSION:
      remotePlatformVersion = static_cast<int16_t>(event.code & 0xFFFF);
      break;
    case INPUT_MOUSE_AT:
      lastMouseX = static_cast<uint16_t>(event.code);
      lastMouseY = static_cast<uint16_t>(event.info);
      break;
    case INPUT_LINE_UP:
      LineUp(event.code, event.info);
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
    if (front == nullptr) return false;
    const InputEvent event = *front;
    // Popped before the decision, so the stale-move gate sees what waits behind.
    RingPop(inputQueue);
    switch (event.kind) {
      case INPUT_KEY_EVENT:
        if (mirroring) ForwardKey(event.code, event.info, localVersion);
        break;
      case INPUT_MOUSE_EVENT:
        if (mirroring) ForwardMouse(event.code, event.info, localVersion);
        break;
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
