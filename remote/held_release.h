// What a HeldRecord (link_records.h) lets go of: every key and button the
// connection holds here that the local PC no longer holds, so that a lost
// release does not leave a key down. Pure: the caller injects the releases
// and notes them (held_input.h), in order with the other records.
#pragma once
#include <stdint.h>

#include "link_records.h"

// What the connection holds, as held_input.h keeps it.
struct HeldSnapshot {
  uint8_t scan[256];      // 0: not held
  uint8_t extended[256];
  uint8_t left;
  uint8_t right;
  uint8_t middle;
};

struct KeyRelease {
  uint8_t vk;
  uint8_t scan;
  bool extended;
};

struct HeldReleases {
  KeyRelease keys[256];
  int keyCount;
  uint8_t buttons;  // HELD_BUTTON_* to release; VelkanR holds no X button
};

// The tables of held_input.h as they stand (read by their writer, the receive worker).
void TakeHeldSnapshot(HeldSnapshot* snapshot);

// A key held under the code of its press is still held when the local PC holds
// it under either of its codes (KeyOtherCode): a release may come under the other.
void ReleasesForHeld(const HeldSet& local, const HeldSnapshot& here, HeldReleases* releases);
