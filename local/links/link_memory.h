// What Velkan remembers of each remote PC's protected link for the rest of its
// run: whether the PC answered an offer before, and the key derived for its
// salt and iterations, so a reconnect costs no derivation. Up to MAX_REMOTES
// PCs, each found by its name, so an edited list keeps what its names had.
// Portable; GUI thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "link_records.h"
#include "remote_table.h"

struct LinkMemory {
  char name[NAME_SLOT];  // empty: a free slot
  uint8_t seenProtected;  // the PC answered an offer with a challenge in this run
  uint8_t keyKept;
  uint8_t salt[LINK_SALT_LEN];
  uint32_t iterations;
  uint8_t key[LINK_KEY_LEN];
  uint32_t lastUse;  // the slot used longest ago is the one given to a new name
};

extern LinkMemory linkMemory[MAX_REMOTES];

// The slot of `name`: its own, else a free one, else the one used longest ago,
// emptied and given to it. Every call counts as a use.
int LinkMemorySlot(const char* name);
// The key of (salt, iterations) if the slot keeps it.
bool RecallLinkKey(int slot, const uint8_t salt[LINK_SALT_LEN], uint32_t iterations,
                   uint8_t key[LINK_KEY_LEN]);
// Keeps the key of (salt, iterations) in place of any the slot kept.
void KeepLinkKey(int slot, const uint8_t salt[LINK_SALT_LEN], uint32_t iterations,
                 const uint8_t key[LINK_KEY_LEN]);
// Every slot empty and every key wiped (the start and the end of the run).
void ForgetLinkMemory();
