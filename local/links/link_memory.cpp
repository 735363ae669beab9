// What Velkan remembers of each remote PC's protected link for its run.
#include "link_memory.h"

#include <string.h>

#include "crypto_seam.h"
#include "text.h"

LinkMemory linkMemory[MAX_REMOTES];
static uint32_t useClock;

static void EmptySlot(LinkMemory* slot) { CryptoWipe(slot, sizeof *slot); }

int LinkMemorySlot(const char* name) {
  int found = -1;
  int oldest = 0;
  for (int i = 0; i < MAX_REMOTES && found < 0; ++i) {
    if (linkMemory[i].name[0] != '\0' && strncmp(linkMemory[i].name, name, NAME_SLOT) == 0) {
      found = i;
    }
  }
  for (int i = 0; i < MAX_REMOTES && found < 0; ++i) {
    if (linkMemory[i].name[0] == '\0') {
      found = i;
      break;
    }
    if (linkMemory[i].lastUse < linkMemory[oldest].lastUse) oldest = i;
  }
  if (found < 0) {
    found = oldest;
    EmptySlot(&linkMemory[found]);
  }
  LinkMemory& slot = linkMemory[found];
  if (slot.name[0] == '\0') CopyText(slot.name, sizeof slot.name, name);
  slot.lastUse = ++useClock;
  return found;
}

bool RecallLinkKey(int slot, const uint8_t salt[LINK_SALT_LEN], uint32_t iterations,
                   uint8_t key[LINK_KEY_LEN]) {
  const LinkMemory& memory = linkMemory[slot];
  if (!memory.keyKept || memory.iterations != iterations ||
      memcmp(memory.salt, salt, LINK_SALT_LEN) != 0) {
    return false;
  }
  memcpy(key, memory.key, LINK_KEY_LEN);
  return true;
}

void KeepLinkKey(int slot, const uint8_t salt[LINK_SALT_LEN], uint32_t iterations,
                 const uint8_t key[LINK_KEY_LEN]) {
  LinkMemory& memory = linkMemory[slot];
  memcpy(memory.salt, salt, LINK_SALT_LEN);
  memory.iterations = iterations;
  memcpy(memory.key, key, LINK_KEY_LEN);
  memory.keyKept = 1;
}

void ForgetLinkMemory() {
  for (LinkMemory& slot : linkMemory) EmptySlot(&slot);
  useClock = 0;
}
