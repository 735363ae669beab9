// The sealing of each remote PC's datagrams in a protected session: every
// record to that PC goes out sealed under its own keys and numbers
// (sealed_datagram.h), the others' plain. Portable.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "remote_table.h"
#include "sealed_datagram.h"

// Shared, handed over with the link: entry i's seal is started and ended by
// the GUI thread only while no thread sends to that entry (before it is linked
// or joined, after its unlink has drained, or once the sender has ended). In
// between it is used by the one thread that sends to the entry: the sender
// (one remote PC) or the send thread that owns it, which alone moves its numbers.
struct LinkSeal {
  bool on;
  DatagramSealer sealer;
};
extern LinkSeal linkSeal[MAX_REMOTES];

// GUI thread: the entry's records are sealed with `keys` from the next link on.
// False when the platform could not make the key: nothing is sealed then.
bool StartLinkSeal(int entry, const SealedDirection& keys);
// GUI thread: the entry's records go plain again (an older VelkanR's session).
void EndLinkSeal(int entry);
bool LinkSealed(int entry);
// Sends one record to the entry on `s`: sealed when its session is protected,
// else as it stands. A record that cannot be sealed is not sent: a protected
// VelkanR would drop it unread, and a plain one must never get it.
void SendToEntry(int entry, Socket s, const uint8_t* record, int length);
