// The GUI thread's side of the sender: it starts the sender and its send
// threads at a connection's first acceptance, tells it every join, leave and
// change of the connection as stamped control events, and ends it with the
// connection, before any link is closed.
#pragma once
#include <stdint.h>

#include "remote_table.h"

// GUI thread, at a connection's first acceptance: starts the sender and its
// send threads for the live entries. Nothing is mirrored until it is told
// INPUT_CONNECTED.
void StartSender(int localVersion);
// GUI thread: queues a control event (sender.h) for the running sender, at the
// input's present end; nothing while none runs.
void TellSender(uint8_t kind, uint32_t code, uint32_t info);
// GUI thread: entry `entry` gets the records on `link` from here on (NO_SOCKET:
// no more). Returns once nothing the sender or its send threads hold still
// carries the entry's socket before, which may then be closed.
void LinkEntry(int entry, Socket link);
// GUI thread: the socket the sender was last told for entry, NO_SOCKET when none.
Socket LinkedSocket(int entry);
// GUI thread: ends the sender with everything queued sent, then (bye) a
// ByeRecord to every linked PC; returns once it and its threads have ended.
// The links may be closed then. Nothing happens while none runs.
void EndSender(bool bye);
