// The schedule of a remote PC's return to the connection it left.
#include "rejoin_schedule.h"

Rejoin rejoin[MAX_REMOTES];

constexpr uint32_t FIRST_INTERVAL_MS = 250;
constexpr uint32_t LONGEST_INTERVAL_MS = 2000;

static bool Valid(int entry) { return entry >= 0 && entry < MAX_REMOTES; }

uint32_t RejoinInterval(int tries) {
  uint32_t interval = FIRST_INTERVAL_MS;
  for (int i = 0; i < tries && interval < LONGEST_INTERVAL_MS; ++i) interval *= 2;
  return interval < LONGEST_INTERVAL_MS ? interval : LONGEST_INTERVAL_MS;
}

void RejoinBegin(int entry, uint32_t now) {
  if (!Valid(entry)) return;
  rejoin[entry] = {REJOIN_WAITING, 0, now + RejoinInterval(0)};
}

bool RejoinDue(int entry, uint32_t now) {
  if (!Valid(entry) || rejoin[entry].state != REJOIN_WAITING) return false;
  // Tick counts wrap: the difference decides.
  if (static_cast<int32_t>(now - rejoin[entry].dueAt) < 0) return false;
  rejoin[entry].state = REJOIN_TRYING;
  rejoin[entry].dueAt = now;
  return true;
}

void RejoinTryFailed(int entry, uint32_t now) {
  if (!Valid(entry) || rejoin[entry].state != REJOIN_TRYING) return;
  Rejoin& r = rejoin[entry];
  if (r.tries < 255) ++r.tries;
  r.state = REJOIN_WAITING;
  r.dueAt = now + RejoinInterval(r.tries);
}

bool RejoinTryTimedOut(int entry, uint32_t now) {
  return Valid(entry) && rejoin[entry].state == REJOIN_TRYING && now - rejoin[entry].dueAt >= REJOIN_TRY_MS;
}

void RejoinRefused(int entry) {
  if (Valid(entry)) rejoin[entry] = {REJOIN_REFUSED, 0, 0};
}

void RejoinDone(int entry) {
  if (Valid(entry)) rejoin[entry] = {REJOIN_NONE, 0, 0};
}

void RejoinEndAll() {
  for (Rejoin& r : rejoin) r = {REJOIN_NONE, 0, 0};
}

bool RejoinPending(int entry) {
  return Valid(entry) && (rejoin[entry].state == REJOIN_WAITING || rejoin[entry].state == REJOIN_TRYING);
}

bool RejoinAnyPending() {
  for (const Rejoin& r : rejoin) {
    if (r.state == REJOIN_WAITING || r.state == REJOIN_TRYING) return true;
  }
  return false;
}
