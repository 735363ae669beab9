// The datagrams of a protected session at VelkanR's receive worker, through
// its handling of one datagram into a recording injection sink: records sealed
// under the session's key, earlier datagrams sent again or changed, plain and
// raw bytes, from the peer or a stranger. Only a datagram sealed for the
// session, from the peer and new, injects anything or ends the session, and
// only a sealed ByeRecord ends it; after a HeldRecord the connection holds
// nothing the local PC does not; after the release nothing is held.
#include <string.h>

#include <vector>

#include "fuzz_input.h"
#include "held_input.h"
#include "inject_input.h"
#include "link_records.h"
#include "remote_fakes.h"
#include "sealed_datagram.h"
#include "sealed_input.h"
#include "wire.h"

static void CheckHeldFollows(const HeldSet& local) {
  for (int code = 0; code < 256; ++code) {
    const uint8_t vk = static_cast<uint8_t>(code);
    const uint8_t scan = heldScan[vk].load();
    if (scan == 0) continue;
    const uint8_t other = KeyOtherCode(vk, scan);
    FUZZ_CHECK(HeldKey(local, vk) || (other != 0 && HeldKey(local, other)));
  }
  FUZZ_CHECK(!leftHeld.load() || (local.buttons & HELD_BUTTON_LEFT));
  FUZZ_CHECK(!rightHeld.load() || (local.buttons & HELD_BUTTON_RIGHT));
  FUZZ_CHECK(!middleHeld.load() || (local.buttons & HELD_BUTTON_MIDDLE));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input = {data, size, 0};
  ResetFakes();
  ClearHeldInput();
  DiscardPendingMove();
  senderWidth = 1280;
  senderHeight = 1024;
  relativeMouse = 0;
  fakeScreenWidth = 1280;
  fakeScreenHeight = 1024;
  SealedDirection keys;
  for (size_t i = 0; i < sizeof keys.key; ++i) keys.key[i] = static_cast<uint8_t>(i * 13 + 1);
  memcpy(keys.salt, "salt", sizeof keys.salt);
  DatagramSealer sealer = {};
  DatagramOpener opener = {};
  FUZZ_CHECK(StartSealer(&sealer, keys) == CRYPTO_OK);
  FUZZ_CHECK(StartOpener(&opener, keys) == CRYPTO_OK);
  std::vector<std::vector<uint8_t>> sent;

  bool ended = false;
  while (!ended && !input.Empty()) {
    // header: bits 0-1 what comes (0 a record sealed, 1 an earlier datagram
    // again, 2 an earlier one changed, 3 raw bytes), bit 2 a stranger sends it,
    // bit 3 no further datagram waits; then the record or the bytes, their
    // length in the next byte.
    const uint8_t header = input.Byte();
    const bool fromPeer = (header & 0x04) == 0;
    const int what = header & 3;
    uint8_t datagram[SEALED_DATAGRAM_MAX + 1];
    size_t length = 0;
    bool counts = false;
    uint8_t record[SEALED_RECORD_MAX];
    size_t recordLength = 0;
    if (what == 0) {
      const uint8_t* bytes = input.Take(1 + input.Byte() % SEALED_RECORD_MAX, &recordLength);
      if (recordLength == 0) break;
      memcpy(record, bytes, recordLength);
      length = SealDatagram(&sealer, record, recordLength, datagram, sizeof datagram);
      FUZZ_CHECK(length == SEALED_OVERHEAD + recordLength);
      // What the peer sent has been taken once: every later copy is a replay.
      if (fromPeer) sent.emplace_back(datagram, datagram + length);
      counts = fromPeer;
    } else if (what == 3 || sent.empty()) {
      const uint8_t* bytes = input.Take(input.Byte() % sizeof datagram, &length);
      memcpy(datagram, bytes, length);
    } else {
      const std::vector<uint8_t>& earlier = sent[input.Byte() % sent.size()];
      length = earlier.size();
      memcpy(datagram, earlier.data(), length);
      if (what == 2) {
        const uint8_t at = input.Byte();
        datagram[at % length] ^= static_cast<uint8_t>(1 + input.Byte() % 255);
      }
    }
    const size_t before = injected.size();
    const int result = ApplySealedDatagram(&opener, datagram, static_cast<int>(length), fromPeer);
    if (!counts) {
      FUZZ_CHECK(result == INPUT_GO_ON);
      FUZZ_CHECK(injected.size() == before);
    } else {
      InputRecord plain;
      const bool bye = recordLength <= static_cast<size_t>(UDP_READ_MAX) &&
                       RecogniseUdpRecord(record, static_cast<int>(recordLength), &plain) == UDP_BYE;
      FUZZ_CHECK((result == INPUT_ENDED) == bye);
      HeldSet held;
      if (RecogniseHeldRecord(record, recordLength, &held)) CheckHeldFollows(held);
    }
    ended = result == INPUT_ENDED;
    if (!ended && (header & 0x08)) FlushPendingMove();
  }
  ReleaseHeldInput();
  EndSealer(&sealer);
  EndOpener(&opener);
  return 0;
}
