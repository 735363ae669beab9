// The sender: the one thread that takes the input events in order, makes the
// forwarding decisions once (forwarding.h) and hands each record to the send
// threads (fan_out.h). Portable; threads are started by the caller.
#pragma once
#include <stdint.h>

#include "remote_table.h"
#include "spsc_ring.h"

// Two queues feed the sender. The input queue holds what the hook library
// reports (INPUT_KEY_EVENT, INPUT_MOUSE_EVENT: code keyCode or message, info
// keyInfo or position; INPUT_STOP: the end hotkey, after which no key or mouse
// event is sent until the next connection), written by the hook thread, or by
// the GUI thread for a library that only posts. The control queue holds what
// the GUI thread decides, each stamped with the input queue's length when it
// was queued, so it takes effect between the same two input events as it
// would have in one queue: INPUT_LINK (entry code now sends on socket;
// NO_SOCKET: not at all), INPUT_BYE (the ByeRecord goes to every PC after
// everything before it, then the send threads and the sender end) and
// INPUT_END (as INPUT_BYE, without the ByeRecord).
enum InputKind : uint8_t { INPUT_KEY_EVENT, INPUT_MOUSE_EVENT, INPUT_LINK, INPUT_STOP, INPUT_BYE, INPUT_END };

struct InputEvent {
  uint8_t kind;
  uint32_t code;
  uint32_t info;
  Socket socket;
};

struct ControlEvent {
  InputEvent event;
  uint32_t at;  // input events queued before it (the input queue's tail)
};

constexpr uint32_t INPUT_QUEUE_LENGTH = 4096;
constexpr uint32_t CONTROL_QUEUE_LENGTH = 64;
// Shared: written by the one thread that reports input, read by the sender (or,
// while no sender runs, emptied by the GUI thread: DiscardQueuedInput).
extern SpscRing<InputEvent, INPUT_QUEUE_LENGTH> inputQueue;
// Shared: written by the GUI thread, read by the sender.
extern SpscRing<ControlEvent, CONTROL_QUEUE_LENGTH> controlQueue;

// True on the sender thread only, while it runs: its forwarding calls
// (SendToAll, the stale-move gate) take the sender's path; every other thread's
// take today's. Per thread, so nothing is shared.
extern thread_local bool onSender;

// Input writer: queues a key, mouse or stop event and wakes the sender if it
// sleeps. False when the queue is full and the event is dropped.
bool QueueInput(const InputEvent& event);
// The hook library's sink (HookSinkFn), on the hook thread: queues the event;
// a full queue drops it, as a full message queue drops a post. 1: taken.
int TakeHookInput(int kind, uint32_t wParam, uint32_t lParam);
// GUI thread: queues a control event at the input queue's present end, or,
// while no sender runs, beforeQueuedInput: ahead of the input still waiting,
// which the next sender takes with it. False when the control queue is full.
bool QueueControl(const InputEvent& event, bool beforeQueuedInput);
// GUI thread, while no sender runs, as a connection begins: drops the input
// left from before it and lifts the stop.
void DiscardQueuedInput();
// The sender's whole life, until the Bye has been sent: localVersion as
// ForwardKey takes it. The caller has called FanOutStart and started the send
// threads; they have ended when this returns, and the sockets may be closed.
void SenderRun(int localVersion);
// Sender: what waits next: a mouse move, with no control event before it.
bool NextInputIsMove();
// Sender: sends a record to every linked entry through the send threads.
void SenderSendToAll(const uint8_t* record, int length);
