// What a HeldRecord lets go of.
#include "held_release.h"

#include "held_input.h"

void TakeHeldSnapshot(HeldSnapshot* snapshot) {
  for (int vk = 0; vk < 256; ++vk) {
    snapshot->scan[vk] = heldScan[vk].load(std::memory_order_relaxed);
    snapshot->extended[vk] = heldExtended[vk].load(std::memory_order_relaxed);
  }
  snapshot->left = leftHeld.load(std::memory_order_relaxed);
  snapshot->right = rightHeld.load(std::memory_order_relaxed);
  snapshot->middle = middleHeld.load(std::memory_order_relaxed);
}

void ReleasesForHeld(const HeldSet& local, const HeldSnapshot& here, HeldReleases* releases) {
  releases->keyCount = 0;
  for (int code = 0; code < 256; ++code) {
    const uint8_t vk = static_cast<uint8_t>(code);
    const uint8_t scan = here.scan[vk];
    if (scan == 0 || HeldKey(local, vk)) continue;
    const uint8_t other = KeyOtherCode(vk, scan);
    if (other != 0 && HeldKey(local, other)) continue;
    releases->keys[releases->keyCount++] = {vk, scan, here.extended[vk] != 0};
  }
  uint8_t buttons = 0;
  if (here.left && !(local.buttons & HELD_BUTTON_LEFT)) buttons |= HELD_BUTTON_LEFT;
  if (here.right && !(local.buttons & HELD_BUTTON_RIGHT)) buttons |= HELD_BUTTON_RIGHT;
  if (here.middle && !(local.buttons & HELD_BUTTON_MIDDLE)) buttons |= HELD_BUTTON_MIDDLE;
  releases->buttons = buttons;
}
