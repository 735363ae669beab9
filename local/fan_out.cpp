// The pool of send threads.
#include "fan_out.h"

#include <string.h>

#include "fan_out_seam.h"
#include "forward_seam.h"
#include "link_seal.h"

SpscRing<FanItem, SEND_QUEUE_LENGTH> sendQueue[SEND_THREADS_MAX];

// Written by FanOutStart before the sender and the send threads start; read by the sender.
static int threadCount = 1;
// One remote PC: the sender sends itself, as a send thread would only add a hop.
static bool sendsInline;
// Shared: set by the sender before it sleeps for room or for the end of the
// queues; cleared by whichever send thread pops first, which then wakes it.
static std::atomic<bool> senderWaits{false};

int FanOutStart(int count) {
  threadCount = count < 1 ? 1 : count > SEND_THREADS_MAX ? SEND_THREADS_MAX : count;
  sendsInline = count <= 1;
  for (auto& queue : sendQueue) {
    queue.head.store(0, std::memory_order_relaxed);
    queue.tail.store(0, std::memory_order_relaxed);
    queue.readerAsleep.store(false, std::memory_order_relaxed);
  }
  senderWaits.store(false, std::memory_order_relaxed);
  return sendsInline ? 0 : threadCount;
}

// Sleeps until done() holds. done() reads queue counters the send threads
// advance; the flag is stored before the last look, so no pop is missed.
template <typename Done>
static void SenderWaitFor(Done done) {
  while (!done()) {
    senderWaits.store(true, std::memory_order_seq_cst);
    if (done()) {
      senderWaits.store(false, std::memory_order_relaxed);
      return;
    }
    SleepUntilWoken(WAKE_ROOM);
  }
}

static void Queue(int t, const FanItem& item) {
  bool wake = false;
  while (!RingPush(sendQueue[t], item, &wake)) {
    SenderWaitFor([t] { return RingCount(sendQueue[t]) < SEND_QUEUE_LENGTH; });
  }
  if (wake) WakeThread(WAKE_SEND_THREAD + t);
}

void FanOutRecord(const uint8_t* record, int length, const Socket* sockets, int count,
                  uint8_t targets) {
  if (length <= 0 || length > FAN_RECORD_MAX) return;
  if (count > MAX_REMOTES) count = MAX_REMOTES;
  // Whether a session is protected changes only while its entry is unlinked.
  auto wanted = [sockets, targets](int i) {
    return sockets[i] != NO_SOCKET && (targets != FAN_TO_SEALED || LinkSealed(i));
  };
  if (sendsInline) {
    for (int i = 0; i < count; ++i) {
      if (wanted(i)) SendToEntry(i, sockets[i], record, length);
    }
    return;
  }
  for (int t = 0; t < threadCount; ++t) {
    FanItem item;
    item.length = static_cast<uint8_t>(length);
    memcpy(item.bytes, record, static_cast<size_t>(length));
    item.socketCount = 0;
    for (int i = t; i < count; i += threadCount) {
      if (!wanted(i)) continue;
      item.entries[item.socketCount] = static_cast<uint8_t>(i);
      item.sockets[item.socketCount++] = sockets[i];
    }
    if (item.socketCount != 0) Queue(t, item);
  }
}

void FanOutDrain() {
  if (sendsInline) return;
  SenderWaitFor([] {
    for (int t = 0; t < threadCount; ++t) {
      if (RingCount(sendQueue[t]) != 0) return false;
    }
    return true;
  });
}

void FanOutStop() {
  if (sendsInline) return;
  FanItem end;
  memset(&end, 0, sizeof end);
  for (int t = 0; t < threadCount; ++t) Queue(t, end);
}

void SendThreadRun(int t) {
  auto& queue = sendQueue[t];
  for (;;) {
    const FanItem* item = RingPeek(queue, 0);
    if (item == nullptr) {
      if (RingMaySleep(queue)) SleepUntilWoken(WAKE_SEND_THREAD + t);
      continue;
    }
    const bool end = item->length == 0;
    for (int i = 0; i < item->socketCount; ++i) {
      SendToEntry(item->entries[i], item->sockets[i], item->bytes, item->length);
    }
    // Popped only once sent, so an empty queue means everything went out.
    RingPop(queue);
    if (senderWaits.load(std::memory_order_seq_cst) && senderWaits.exchange(false)) WakeThread(WAKE_ROOM);
    if (end) return;
  }
}
