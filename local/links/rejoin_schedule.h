// The return of a remote PC that left a connection: when Velkan tries it again
// (soon at first, then less often, up to a few seconds apart) and what became
// of it, for the status list. Portable; times are millisecond ticks that wrap.
#pragma once
#include <stdint.h>

#include "remote_table.h"

// Where a remote PC stands in the connection, for the status list.
enum : uint8_t {
  REJOIN_NONE,     // in the connection as any PC, or not in one
  REJOIN_WAITING,  // left; the next try is due at dueAt
  REJOIN_TRYING,   // a try is under way: its connect, handshake or join
  REJOIN_REFUSED,  // it refused a try: not tried again in this connection
};

struct Rejoin {
  uint8_t state;
  uint8_t tries;   // tries that failed since it left
  uint32_t dueAt;  // REJOIN_WAITING: when the next try is due; REJOIN_TRYING: when it began
};

// A try that has got no answer this long is given up (a network that drops
// the connect's packets would leave it waiting for minutes) and made anew.
constexpr uint32_t REJOIN_TRY_MS = 3000;

// GUI thread only.
extern Rejoin rejoin[MAX_REMOTES];

// The wait before try `tries` + 1: 250 ms, doubled each failed try, 2 s at most.
uint32_t RejoinInterval(int tries);
// Entry left the connection at `now`: its first try waits one interval.
void RejoinBegin(int entry, uint32_t now);
// Whether entry's next try is due at `now`; if so it is under way from here.
bool RejoinDue(int entry, uint32_t now);
// The try under way did not get through (no answer, turned away, a failed
// connect): the next one waits a longer interval.
void RejoinTryFailed(int entry, uint32_t now);
// Whether the try under way has gone unanswered for REJOIN_TRY_MS at `now`.
bool RejoinTryTimedOut(int entry, uint32_t now);
// The try under way was refused (a wrong password, or not a VelkanR).
void RejoinRefused(int entry);
// The try under way has been accepted: entry is in the connection again.
void RejoinDone(int entry);
// The connection has ended (or the feature is off, or the program ends): no
// entry is tried again.
void RejoinEndAll();
// Entry is waiting or trying (not refused, not in).
bool RejoinPending(int entry);
// Some entry waits for a try or has one under way.
bool RejoinAnyPending();
