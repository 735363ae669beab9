// The sender: the one thread of a connection that takes the input events in
// order, makes the forwarding decisions once (forwarding.h) and hands each
// record on to the remote PCs (fan_out.h). Portable; its thread is started by
// the caller (sender_control.h).
#pragma once
#include <stdint.h>

#include "remote_table.h"
#include "spsc_ring.h"

// Two queues feed the sender. The input queue holds what the hook library
// reports: INPUT_KEY_EVENT and INPUT_MOUSE_EVENT (code: keyCode or message,
// info: keyInfo or position, as hook_contract.h lays them out) and INPUT_STOP
// (the end hotkey, after which no key or mouse event is sent). The control
// queue holds what the GUI thread decides, each stamped with the input queue's
// length when it was queued, so it takes effect between the same two input
// events as it would have in one queue:
// - INPUT_LINK: entry `code` now gets the records on `socket` (NO_SOCKET: no more);
// - INPUT_PEER_VERSION: `code` is the version code of the remote PC that accepted last;
// - INPUT_MOUSE_AT: the mouse position memory is (`code`, `info`);
// - INPUT_LINE_UP: entry `code` gets the press and release of each lock key
//   of `info` (LOCK_*), and no other PC does, so its lock keys toggle;
// - INPUT_CONNECTED: the connection is active: input from here on is mirrored;
// - INPUT_BYE: a ByeRecord to every linked PC after everything before it, then
//   the sender ends; INPUT_END: the same without the ByeRecord.
// Input queued before INPUT_CONNECTED, or after INPUT_STOP, is dropped.
enum InputKind : uint8_t {
  INPUT_KEY_EVENT,
  INPUT_MOUSE_EVENT,
  INPUT_STOP,
  INPUT_LINK,
  INPUT_PEER_VERSION,
  INPUT_MOUSE_AT,
  INPUT_LINE_UP,
  INPUT_CONNECTED,
  INPUT_BYE,
  INPUT_END,
};

// The lock keys of INPUT_LINE_UP.
enum : uint8_t { LOCK_CAPS = 0x01, LOCK_NUM = 0x02, LOCK_SCROLL = 0x04 };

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
// The last slots of the input queue take only what must never be lost: the
// release of a key or a button whose press was queued, and one stop. At most
// 256 keys x 2 (extended or not) and 4 buttons can be held at once, and no
// press is queued while the queue is this full, so the reserve never runs out.
constexpr uint32_t INPUT_RESERVE = 1024;
static_assert(INPUT_RESERVE >= 2 * 256 + 4 + 1 && INPUT_RESERVE < INPUT_QUEUE_LENGTH, "the reserve holds every release");

// Shared: written by the one thread that reports input (TakeHookInput), read by the sender.
extern SpscRing<InputEvent, INPUT_QUEUE_LENGTH> inputQueue;
// Shared: written by the GUI thread (QueueControl), read by the sender.
extern SpscRing<ControlEvent, CONTROL_QUEUE_LENGTH> controlQueue;

// The input writer's one way in: the hook library's sink (HookSinkFn) on the
// hook thread, or the GUI thread for a library that only posts (never both).
// Queues the event and wakes the sender if it sleeps. When the queue runs
// full, moves, wheels and presses are dropped first, releases never (see
// INPUT_RESERVE). 1: taken, also when dropped (a full message queue drops a
// post alike); 0: a kind the sink does not know.
int TakeHookInput(int kind, uint32_t wParam, uint32_t lParam);
// GUI thread: queues a control event at the input queue's present end. False
// when the control queue is full.
bool QueueControl(const InputEvent& event);
// Shared: the number of control events the sender has applied, written by the
// sender (a link change only once nothing queued for the send threads still
// carries the socket it replaced), read by the GUI thread before it closes a
// socket the sender may have sent on.
extern std::atomic<uint32_t> controlApplied;

// Before the sender's thread starts, with both queues as they are: no links,
// nothing mirrored, every control event counted from here.
void SenderBegin();
// The sender's whole life, until the Bye has been sent: localVersion as
// ForwardKey takes it. The caller has called FanOutStart and started the send
// threads; they have ended when this returns, and the sockets may be closed.
void SenderRun(int localVersion);
// Takes everything that waits, in order, and returns when nothing does: true
// once the sender has ended. SenderRun is this and a sleep; a test with no send
// threads runs it on its own thread.
bool SenderTakeWaiting(int localVersion);
