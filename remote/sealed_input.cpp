// The input datagrams of a protected session.
#include "sealed_input.h"

#include "crypto_seam.h"
#include "held_input.h"
#include "held_release.h"
#include "inject_input.h"
#include "inject_seam.h"
#include "wire.h"

void ApplyHeldRecord(const HeldSet& held) {
  FlushPendingMove();
  HeldSnapshot here;
  TakeHeldSnapshot(&here);
  HeldReleases releases;
  ReleasesForHeld(held, here, &releases);
  for (int i = 0; i < releases.keyCount; ++i) {
    const KeyRelease& key = releases.keys[i];
    InjectKey(key.vk, key.scan, (key.extended ? KEY_FLAG_EXTENDED : 0) | KEY_FLAG_UP);
    NoteKey(key.vk, key.scan, key.extended, true);
  }
  if (releases.buttons & HELD_BUTTON_LEFT) {
    InjectMouse(MOUSE_FLAG_LEFT_UP, 0, 0, 0);
    leftHeld.store(0, std::memory_order_relaxed);
  }
  if (releases.buttons & HELD_BUTTON_RIGHT) {
    InjectMouse(MOUSE_FLAG_RIGHT_UP, 0, 0, 0);
    rightHeld.store(0, std::memory_order_relaxed);
  }
  if (releases.buttons & HELD_BUTTON_MIDDLE) {
    InjectMouse(MOUSE_FLAG_MIDDLE_UP, 0, 0, 0);
    middleHeld.store(0, std::memory_order_relaxed);
  }
}

int ApplySealedDatagram(DatagramOpener* opener, const uint8_t* data, int length, bool fromPeer) {
  if (!fromPeer) return INPUT_GO_ON;
  uint8_t record[SEALED_RECORD_MAX];
  size_t recordLength = 0;
  if (OpenDatagram(opener, data, length, record, sizeof record, &recordLength) != SEALED_OPENED) {
    return INPUT_GO_ON;
  }
  int result = INPUT_GO_ON;
  HeldSet held;
  HelloRecord hello;
  PositionRecord position;
  if (RecogniseHeldRecord(record, recordLength, &held)) {
    ApplyHeldRecord(held);
  } else if (recordLength == static_cast<size_t>(POSITION_RECORD_LEN) &&
             RecogniseTcpRecord(record, POSITION_RECORD_LEN, &hello, &position) == TCP_POSITION) {
    FlushPendingMove();
    PlacePointer(position);
  } else if (recordLength <= static_cast<size_t>(UDP_READ_MAX)) {
    result = ApplyInputDatagram(record, static_cast<int>(recordLength), true);
  }
  // What was typed does not stay behind on the stack.
  CryptoWipe(record, sizeof record);
  CryptoWipe(&held, sizeof held);
  return result;
}
