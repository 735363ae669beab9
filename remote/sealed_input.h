// The input datagrams of a protected session: each opened under the session's
// key and taken once, the record inside applied as a plain one would be, and
// a HeldRecord's releases. Portable; the receive worker's alone.
#pragma once
#include <stdint.h>

#include "link_records.h"
#include "sealed_datagram.h"

// Handles one datagram of `length` bytes as read (more than SEALED_DATAGRAM_MAX
// for a longer one, of which only the first bytes were read). Only a datagram
// from the peer that opens and has not been taken counts; anything else,
// every plain record included, is dropped without a word. Inside: a KeyRecord
// or MouseRecord is applied as ApplyInputDatagram applies it, a ByeRecord
// gives INPUT_ENDED, a HeldRecord lets go of what the local PC no longer
// holds, a PositionRecord places the pointer (after the pending move), and
// any other record is dropped.
int ApplySealedDatagram(DatagramOpener* opener, const uint8_t* data, int length, bool fromPeer);

// The releases of held_release.h injected and noted as released, after the
// pending move, as the record comes in order with the others.
void ApplyHeldRecord(const HeldSet& held);
