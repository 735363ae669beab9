// The sender: the one thread that takes the input events in order, makes the
// forwarding decisions once (forwarding.h) and hands each record to the send
// threads (fan_out.h). Portable; threads are started by the caller.
#pragma once
#include <stdint.h>

#include "remote_table.h"
#include "spsc_ring.h"

// INPUT_KEY_EVENT, INPUT_MOUSE_EVENT: a key or mouse message as the hook library posts it
// (code: keyCode or message, info: keyInfo or position). INPUT_LINK: entry code
// now sends on socket (NO_SOCKET: not at all). INPUT_STOP: the end hotkey; no key
// or mouse event after it is sent. INPUT_BYE: the ByeRecord goes to every PC
// after all before it, then the send threads and the sender end.
// INPUT_END: as INPUT_BYE, without the ByeRecord.
enum InputKind : uint8_t { INPUT_KEY_EVENT, INPUT_MOUSE_EVENT, INPUT_LINK, INPUT_STOP, INPUT_BYE, INPUT_END };

struct InputEvent {
  uint8_t kind;
  uint32_t code;
  uint32_t info;
  Socket socket;
};

constexpr uint32_t INPUT_QUEUE_LENGTH = 4096;
// Shared: written by the one thread that queues input, read by the sender.
extern SpscRing<InputEvent, INPUT_QUEUE_LENGTH> inputQueue;

// True on the sender thread only, while it runs: its forwarding calls
// (SendToAll, the stale-move gate) take the sender's path; every other thread's
// take today's. Per thread, so nothing is shared.
extern thread_local bool onSender;

// Writer: queues an event and wakes the sender if it sleeps. False when the
// queue is full and the event is dropped.
bool QueueInput(const InputEvent& event);
// Writer, before the sender starts: empties the queue.
void ResetInputQueue();
// The sender's whole life, until the Bye has been sent: localVersion as
// ForwardKey takes it. The caller has called FanOutStart and started the send
// threads; they have ended when this returns, and the sockets may be closed.
void SenderRun(int localVersion);
// Sender: what waits first in its own queue: a mouse move or something else.
bool NextInputIsMove();
// Sender: sends a record to every linked entry through the send threads.
void SenderSendToAll(const uint8_t* record, int length);
