// What the current connection holds down, and the release of all of it.
#include "held_input.h"

#include "inject_seam.h"

std::atomic<uint8_t> heldScan[256];
std::atomic<uint8_t> heldExtended[256];
std::atomic<uint8_t> leftHeld;
std::atomic<uint8_t> rightHeld;
std::atomic<uint8_t> middleHeld;

// Releases armed to be injected again (ArmReleaseAgain). GUI thread only.
static bool releaseAgainArmed;

// Released whether the tables hold them or not, so that no modifier can stay
// down once a connection has ended.
static const uint8_t modifierKeys[] = {0x11, 0x10, 0x12, 0xA2, 0xA0, 0xA4, 0xA3, 0xA1, 0xA5};

void ClearHeldInput() {
  for (int vk = 0; vk < 256; ++vk) {
    heldScan[vk].store(0, std::memory_order_relaxed);
    heldExtended[vk].store(0, std::memory_order_relaxed);
  }
  leftHeld.store(0, std::memory_order_relaxed);
  rightHeld.store(0, std::memory_order_relaxed);
  middleHeld.store(0, std::memory_order_relaxed);
  releaseAgainArmed = false;
}

uint8_t KeyOtherCode(uint8_t vk, uint8_t scan) {
  if (scan == 0x3A && vk == 0x14) return 0xF0;
  if (scan == 0x3A && vk == 0xF0) return 0x14;
  if (vk == 0xF3) return 0xF4;
  if (vk == 0xF4) return 0xF3;
  return 0;
}

void NoteKey(uint8_t vk, uint8_t scan, bool extended, bool up) {
  // The same key under its other code: this event replaces that entry, so
  // the key is held once, under the code of its last press.
  uint8_t other = KeyOtherCode(vk, scan);
  if (other != 0 && heldScan[other].load(std::memory_order_relaxed) == scan) {
    heldScan[other].store(0, std::memory_order_relaxed);
  }
  if (up) {
    heldScan[vk].store(0, std::memory_order_relaxed);  // the extended flag stays
    return;
  }
  heldScan[vk].store(scan, std::memory_order_relaxed);
  heldExtended[vk].store(extended ? 1 : 0, std::memory_order_relaxed);
}

void ReleaseHeldInput() {
  for (int vk = 0; vk < 256; ++vk) {
    uint8_t scan = heldScan[vk].load(std::memory_order_relaxed);
    if (scan == 0) continue;
    uint32_t extended = heldExtended[vk].load(std::memory_order_relaxed) ? KEY_FLAG_EXTENDED : 0;
    InjectKey(static_cast<uint8_t>(vk), scan, extended | KEY_FLAG_UP);
  }
  for (uint8_t vk : modifierKeys) InjectKey(vk, 0, KEY_FLAG_UP);
  if (leftHeld.load(std::memory_order_relaxed)) InjectMouse(MOUSE_FLAG_LEFT_UP, 0, 0, 0);
  if (rightHeld.load(std::memory_order_relaxed)) InjectMouse(MOUSE_FLAG_RIGHT_UP, 0, 0, 0);
  if (middleHeld.load(std::memory_order_relaxed)) InjectMouse(MOUSE_FLAG_MIDDLE_UP, 0, 0, 0);
}

void ArmReleaseAgain() { releaseAgainArmed = true; }

bool ReleaseAgainArmed() { return releaseAgainArmed; }

void ReleaseAgainIfArmed() {
  if (!releaseAgainArmed) return;
  releaseAgainArmed = false;
  ReleaseHeldInput();
}
