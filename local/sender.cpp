// The sender thread's loop.
#include "sender.h"

#include <thread>

#include "fan_out.h"
#include "fan_out_seam.h"
#include "forwarding.h"
#include "hook_contract.h"
#include "wire.h"

SpscRing<InputEvent, INPUT_QUEUE_LENGTH> inputQueue;
SpscRing<ControlEvent, CONTROL_QUEUE_LENGTH> controlQueue;
// Shared: set by the GUI thread while it stamps and queues a control event,
// read by the sender before it takes input.
static std::atomic<bool> controlStamping{false};
thread_local bool onSender;

// The sender's own copy of the links, kept by INPUT_LINK in input order, so a
// record goes to exactly the PCs linked when its event was queued.
static Socket senderSockets[MAX_REMOTES];
static int senderLinks;
// Set by the sender at INPUT_STOP; cleared by DiscardQueuedInput while no sender
// runs. It outlives a sender, which a connection restarts whenever a PC joins.
static bool inputStopped;

bool QueueInput(const InputEvent& event) {
  bool wake = false;
  if (!RingPush(inputQueue, event, &wake)) return false;
  if (wake) WakeThread(WAKE_SENDER);
  return true;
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

bool QueueControl(const InputEvent& event, bool beforeQueuedInput) {
  controlStamping.store(true, std::memory_order_seq_cst);
  const uint32_t at = beforeQueuedInput ? inputQueue.head.load(std::memory_order_seq_cst)
                                        : inputQueue.tail.load(std::memory_order_seq_cst);
  const ControlEvent control = {event, at};
  bool wake = false;
  const bool queued = RingPush(controlQueue, control, &wake);
  controlStamping.store(false, std::memory_order_seq_cst);
  if (wake) WakeThread(WAKE_SENDER);
  return queued;
}

void DiscardQueuedInput() {
  while (RingPeek(inputQueue, 0) != nullptr) RingPop(inputQueue);
  inputStopped = false;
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

void SenderSendToAll(const uint8_t* record, int length) {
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
}

// Sleeps unless either queue has something; a wake may stay pending from a
// queue that was announced and then found busy, and only ends a later sleep early.
static void SleepUntilInput() {
  if (RingMaySleep(inputQueue) && RingMaySleep(controlQueue)) SleepUntilWoken(WAKE_SENDER);
}

// Returns true when the sender ends.
static bool ApplyControl(const InputEvent& event) {
  switch (event.kind) {
    case INPUT_LINK:
      if (event.code < MAX_REMOTES) {
        senderSockets[event.code] = event.socket;
        if (static_cast<int>(event.code) >= senderLinks) senderLinks = static_cast<int>(event.code) + 1;
      }
      return false;
    case INPUT_BYE:
    case INPUT_END:
      End(event.kind == INPUT_BYE);
      return true;
    default:
      return false;
  }
}

void SenderRun(int localVersion) {
  for (Socket& s : senderSockets) s = NO_SOCKET;
  senderLinks = 0;
  onSender = true;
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
      if (ApplyControl(event)) break;
      continue;
    }
    if (front == nullptr) {
      SleepUntilInput();
      continue;
    }
    const InputEvent event = *front;
    // Popped before the decision, so the stale-move gate sees what waits behind.
    RingPop(inputQueue);
    switch (event.kind) {
      case INPUT_KEY_EVENT:
        if (!inputStopped) ForwardKey(event.code, event.info, localVersion);
        break;
      case INPUT_MOUSE_EVENT:
        if (!inputStopped) ForwardMouse(event.code, event.info, localVersion);
        break;
      case INPUT_STOP:
        inputStopped = true;
        break;
      default:
        break;
    }
  }
  onSender = false;
}
