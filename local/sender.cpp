// The sender thread's loop.
#include "sender.h"

#include "fan_out.h"
#include "fan_out_seam.h"
#include "forwarding.h"
#include "wire.h"

SpscRing<InputEvent, INPUT_QUEUE_LENGTH> inputQueue;
thread_local bool onSender;

// The sender's own copy of the links, kept by INPUT_LINK in input order, so a
// record goes to exactly the PCs linked when its event was queued.
static Socket senderSockets[MAX_REMOTES];
static int senderLinks;

constexpr uint32_t MOUSE_MOVE_MESSAGE = 0x200;

bool QueueInput(const InputEvent& event) {
  bool wake = false;
  if (!RingPush(inputQueue, event, &wake)) return false;
  if (wake) WakeThread(WAKE_SENDER);
  return true;
}

void ResetInputQueue() {
  inputQueue.head.store(0, std::memory_order_relaxed);
  inputQueue.tail.store(0, std::memory_order_relaxed);
  inputQueue.readerAsleep.store(false, std::memory_order_relaxed);
}

bool NextInputIsMove() {
  const InputEvent* next = RingPeek(inputQueue, 0);
  return next != nullptr && next->kind == INPUT_MOUSE_EVENT && next->code == MOUSE_MOVE_MESSAGE;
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

void SenderRun(int localVersion) {
  for (Socket& s : senderSockets) s = NO_SOCKET;
  senderLinks = 0;
  onSender = true;
  bool stopped = false;
  for (;;) {
    const InputEvent* front = RingPeek(inputQueue, 0);
    if (front == nullptr) {
      if (RingMaySleep(inputQueue)) SleepUntilWoken(WAKE_SENDER);
      continue;
    }
    const InputEvent event = *front;
    // Popped before the decision, so the stale-move gate sees what waits behind.
    RingPop(inputQueue);
    switch (event.kind) {
      case INPUT_KEY_EVENT:
        if (!stopped) ForwardKey(event.code, event.info, localVersion);
        break;
      case INPUT_MOUSE_EVENT:
        if (!stopped) ForwardMouse(event.code, event.info, localVersion);
        break;
      case INPUT_LINK:
        if (event.code < MAX_REMOTES) {
          senderSockets[event.code] = event.socket;
          if (static_cast<int>(event.code) >= senderLinks) senderLinks = static_cast<int>(event.code) + 1;
        }
        break;
      case INPUT_STOP:
        stopped = true;
        break;
      case INPUT_BYE:
      case INPUT_END:
        End(event.kind == INPUT_BYE);
        onSender = false;
        return;
      default:
        break;
    }
  }
}
