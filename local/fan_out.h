// The fan-out of a record to the remote PCs: a pool of send threads, each
// remote PC owned by one of them, so that the sends of one record go out in
// parallel while every PC still gets every record in the same order.
// Portable; threads are started by the caller, wakes go through fan_out_seam.h.
#pragma once
#include <stdint.h>

#include <atomic>

#include "link_records.h"
#include "remote_table.h"
#include "spsc_ring.h"
#include "wire.h"

constexpr int SEND_THREADS_MAX = 8;
// Records a send thread may lag behind the sender. A full queue makes the sender
// wait for that thread, so no PC misses a record; each send is bounded in time
// (SendUntilAccepted), so the wait is too, and meanwhile the stale-move gate
// merges the moves piling up in the sender's own queue.
constexpr uint32_t SEND_QUEUE_LENGTH = 256;
constexpr int FAN_RECORD_MAX = static_cast<int>(HELD_RECORD_LEN);
static_assert(KEY_RECORD_LEN <= FAN_RECORD_MAX && MOUSE_RECORD_LEN <= FAN_RECORD_MAX &&
              BYE_RECORD_LEN <= FAN_RECORD_MAX, "every forwarded record fits");

// One record for the PCs one send thread owns, with their entries and sockets
// as the sender saw them: the send thread reads nothing else but each entry's
// seal (link_seal.h).
struct FanItem {
  uint8_t length;  // 0: the thread ends
  uint8_t bytes[FAN_RECORD_MAX];
  uint8_t socketCount;
  uint8_t entries[MAX_REMOTES];
  Socket sockets[MAX_REMOTES];
};

// Which of the linked PCs get a record.
enum FanTargets : uint8_t {
  FAN_TO_ALL = 0,     // the mirrored records: every PC, sealed where its session is protected
  FAN_TO_SEALED = 1,  // what only a protected session knows of (the HeldRecord)
};

// Shared: sendQueue[t] is written by the sender, read by send thread t.
extern SpscRing<FanItem, SEND_QUEUE_LENGTH> sendQueue[SEND_THREADS_MAX];

// Before the sender and the send threads start: empties the queues.
// threadCount is clamped to 1..SEND_THREADS_MAX; returns how many send threads
// to start: none for one entry, whose records the sender sends itself.
int FanOutStart(int threadCount);
// Sender: queues a record for every entry i < count whose socket is not
// NO_SOCKET (with FAN_TO_SEALED: and whose session is protected); entry i
// belongs to thread i % thread count, in entry order.
void FanOutRecord(const uint8_t* record, int length, const Socket* sockets, int count,
                  uint8_t targets = FAN_TO_ALL);
// Sender: returns once every queued record has been sent.
void FanOutDrain();
// Sender: tells every send thread to end after what it holds.
void FanOutStop();
// Send thread t's whole life: sends what its queue holds until told to end.
void SendThreadRun(int t);
