// VelkanR's key of the protected link for its whole run: a random salt made at
// start-up and the key derived from its PassWord once, on a worker thread.
// Portable; the thread is the caller's.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "link_records.h"

enum : uint8_t {
  LINK_KEY_NONE = 0,      // no protection in this run (off, no password, no cryptography)
  LINK_KEY_DERIVING = 1,  // the salt is made, the key is being derived
  LINK_KEY_READY = 2,
  LINK_KEY_FAILED = 3,
};

struct LinkServerKey {
  uint8_t state;  // GUI thread only
  uint8_t salt[LINK_SALT_LEN];  // written by the GUI thread before the worker starts
  // Shared: written by the derivation worker before it reports its end, read by
  // the GUI thread only once `state` says LINK_KEY_READY.
  uint8_t key[LINK_KEY_LEN];
};

extern LinkServerKey linkServerKey;

// Start-up, GUI thread: with a protection other than LINK_OFF, a password and
// the cryptography at hand, makes the run's salt and returns true: the caller
// then starts a worker that calls DeriveLinkServerKey. Otherwise the run has
// no key, and offers are dropped as an older VelkanR drops them.
bool PrepareLinkServerKey(uint8_t policy, size_t passwordLength, bool cryptoAvailable);
// The worker: derives the key with LINK_ITERATIONS; returns a CRYPTO_ code,
// which the caller hands to FinishLinkServerKey on the GUI thread.
int DeriveLinkServerKey(const char* password, size_t passwordLength);
void FinishLinkServerKey(int result);
// The program's end, once no derivation runs: the key wiped, no key.
void ForgetLinkServerKey();
