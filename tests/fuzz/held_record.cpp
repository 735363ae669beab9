// HeldRecords: any bytes are a HeldRecord only at its length and mark, and
// build back into themselves; against any keys and buttons held at VelkanR,
// the releases are exactly what it holds and the local PC holds under neither
// of the key's codes, each once, with the scan code and extended flag of its press.
#include <string.h>

#include "fuzz_input.h"
#include "held_input.h"
#include "held_release.h"
#include "link_records.h"

static void RecogniseAndBuild(const uint8_t* data, size_t size) {
  HeldSet held;
  memset(&held, 0xA5, sizeof held);
  if (!RecogniseHeldRecord(data, size, &held)) {
    FUZZ_CHECK(size != HELD_RECORD_LEN || data[0] != HELD_RECORD_MARK);
    return;
  }
  FUZZ_CHECK(size == HELD_RECORD_LEN && data[0] == HELD_RECORD_MARK);
  FUZZ_CHECK((held.buttons & ~HELD_BUTTONS) == 0);
  uint8_t built[HELD_RECORD_LEN];
  FUZZ_CHECK(BuildHeldRecord(built, sizeof built, held) == HELD_RECORD_LEN);
  FUZZ_CHECK(memcmp(built, data, HELD_RECORD_LEN - 1) == 0);
  FUZZ_CHECK(built[HELD_RECORD_LEN - 1] == (data[HELD_RECORD_LEN - 1] & HELD_BUTTONS));
}

static void Releases(FuzzInput* input) {
  HeldSet local = {};
  size_t taken = 0;
  const uint8_t* keys = input->Take(HELD_KEY_BYTES, &taken);
  memcpy(local.keys, keys, taken);
  local.buttons = input->Byte();
  // What VelkanR holds: keys noted as its receive worker notes them.
  ClearHeldInput();
  const uint8_t buttons = input->Byte();
  leftHeld.store(buttons & 1);
  rightHeld.store((buttons >> 1) & 1);
  middleHeld.store((buttons >> 2) & 1);
  while (!input->Empty()) {
    const uint8_t vk = input->Byte();
    const uint8_t scan = input->Byte();
    const uint8_t how = input->Byte();
    NoteKey(vk, scan, (how & 1) != 0, (how & 2) != 0);
  }
  HeldSnapshot here;
  TakeHeldSnapshot(&here);
  HeldReleases releases;
  ReleasesForHeld(local, here, &releases);

  FUZZ_CHECK(releases.keyCount >= 0 && releases.keyCount <= 256);
  bool released[256] = {};
  for (int i = 0; i < releases.keyCount; ++i) {
    const KeyRelease& key = releases.keys[i];
    FUZZ_CHECK(!released[key.vk]);
    released[key.vk] = true;
    FUZZ_CHECK(key.scan == here.scan[key.vk] && key.extended == (here.extended[key.vk] != 0));
  }
  for (int vk = 0; vk < 256; ++vk) {
    const uint8_t code = static_cast<uint8_t>(vk);
    const uint8_t other = KeyOtherCode(code, here.scan[vk]);
    const bool localHolds = HeldKey(local, code) || (other != 0 && HeldKey(local, other));
    FUZZ_CHECK(released[vk] == (here.scan[vk] != 0 && !localHolds));
  }
  FUZZ_CHECK(((releases.buttons & HELD_BUTTON_LEFT) != 0) == (here.left && !(local.buttons & HELD_BUTTON_LEFT)));
  FUZZ_CHECK(((releases.buttons & HELD_BUTTON_RIGHT) != 0) == (here.right && !(local.buttons & HELD_BUTTON_RIGHT)));
  FUZZ_CHECK(((releases.buttons & HELD_BUTTON_MIDDLE) != 0) ==
             (here.middle && !(local.buttons & HELD_BUTTON_MIDDLE)));
  FUZZ_CHECK((releases.buttons & ~(HELD_BUTTON_LEFT | HELD_BUTTON_RIGHT | HELD_BUTTON_MIDDLE)) == 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RecogniseAndBuild(data, size);
  FuzzInput input = {data, size, 0};
  Releases(&input);
  return 0;
}
