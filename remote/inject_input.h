// VelkanR's input injection: one input datagram of the current connection
// applied, keys and buttons injected in order, moves merged while a burst is read.
#pragma once
#include <stdint.h>

#include "wire.h"

// The current connection's sender screen size and mouse mode; set by the
// handshake before the receive worker starts, read by the worker.
extern int16_t senderWidth;
extern int16_t senderHeight;
extern uint8_t relativeMouse;

enum { INPUT_GO_ON = 0, INPUT_ENDED = 1 };

// Handles one datagram of `length` bytes (0 to 5, or more for a datagram
// longer than any record, of which only the first bytes may have been read; a
// failed read is the caller's end of the connection). fromPeer: it came from
// the peer's address. INPUT_ENDED for a ByeRecord or a longer datagram from the
// peer; from anyone else both are ignored, so no other host can end the session.
//
// A move is not injected at once but kept pending: a further absolute move
// replaces it, a further relative move adds to it, and any other record injects
// it first, so keys and buttons keep their order around the moves. The caller
// injects the pending move (FlushPendingMove) as soon as no further datagram
// is waiting.
int ApplyInputDatagram(const uint8_t* data, int length, bool fromPeer);

// Places the pointer where a PositionRecord says, scaled from the sender's
// screen to this PC's displays. A plain session's TCP link (GUI thread) and a
// protected session's sealed datagrams (the receive worker, after the pending
// move) both come here.
void PlacePointer(const PositionRecord& position);

bool MovePending();
void FlushPendingMove();
// Forgets the pending move (a connection that ends by a failed read, or a new one).
void DiscardPendingMove();

// At most this many moves are merged into one before it is injected anyway,
// so that a stream that never pauses still moves the pointer.
constexpr int MOVE_MERGE_LIMIT = 64;
