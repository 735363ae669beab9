// UDP datagrams at VelkanR's receive worker, through the handling of one
// datagram into a recording injection sink, over whole connections: the
// handshake's lock keys, datagrams from the peer and from strangers, bursts of
// moves, ends by a ByeRecord, by a failed or too long read and by the GUI
// thread, and the release after each end. Whatever arrives, every injected
// event is one the handling may make, a stranger's datagram injects nothing,
// and after the release nothing is held.
#include <string.h>

#include "fuzz_input.h"
#include "handshake.h"
#include "held_input.h"
#include "inject_input.h"
#include "inject_seam.h"
#include "remote_fakes.h"
#include "wire.h"

// What the injected events hold down, as the system would see it: a key of
// two codes (KeyOtherCode) is one key, held while its last event under either
// code with its scan code was a press.
static uint8_t keyDownScan[256];  // 0 = up
static bool buttonDown[3];
static size_t seen;  // injected events already looked at
// The position of the last move from the peer: an absolute move injects it.
static bool lastMoveOnScreen;

static const uint32_t moveFlags[] = {MOUSE_FLAG_MOVE, MOUSE_FLAG_MOVE | MOUSE_FLAG_ABSOLUTE};
static const uint32_t buttonFlags[3][2] = {{MOUSE_FLAG_LEFT_DOWN, MOUSE_FLAG_LEFT_UP},
                                           {MOUSE_FLAG_RIGHT_DOWN, MOUSE_FLAG_RIGHT_UP},
                                           {MOUSE_FLAG_MIDDLE_DOWN, MOUSE_FLAG_MIDDLE_UP}};

// Looks at the events injected since the last call; each must be sound.
static void Observe() {
  for (; seen < injected.size(); ++seen) {
    const Injected& event = injected[seen];
    if (event.key) {
      FUZZ_CHECK(event.a > 0 && event.a < 256);
      FUZZ_CHECK((event.flags & ~(KEY_FLAG_EXTENDED | KEY_FLAG_UP)) == 0);
      const uint8_t vk = static_cast<uint8_t>(event.a);
      const uint8_t scan = static_cast<uint8_t>(event.b);
      const uint8_t other = KeyOtherCode(vk, scan);
      if (other != 0 && scan != 0 && keyDownScan[other] == scan) keyDownScan[other] = 0;
      keyDownScan[vk] = (event.flags & KEY_FLAG_UP) == 0 ? (scan != 0 ? scan : 0xFF) : 0;
      continue;
    }
    bool known = event.flags == MOUSE_FLAG_WHEEL || event.flags == moveFlags[0] ||
                 event.flags == moveFlags[1];
    for (int button = 0; button < 3; ++button) {
      if (event.flags == buttonFlags[button][0]) buttonDown[button] = true;
      if (event.flags == buttonFlags[button][1]) buttonDown[button] = false;
      known = known || event.flags == buttonFlags[button][0] || event.flags == buttonFlags[button][1];
    }
    FUZZ_CHECK(known);
    // A position on the sender's screen lands on this screen.
    if (event.flags == moveFlags[1] && lastMoveOnScreen) {
      FUZZ_CHECK(event.a >= 0 && event.a <= 65535 && event.b >= 0 && event.b <= 65535);
    }
    if (event.flags != moveFlags[0] && event.flags != moveFlags[1]) {
      FUZZ_CHECK(event.a == 0 && event.b == 0);
    }
  }
}

static void CheckNothingHeld() {
  for (uint8_t scan : keyDownScan) FUZZ_CHECK(scan == 0);
  for (bool down : buttonDown) FUZZ_CHECK(!down);
}

// The release of ReleaseAll; a second one must leave the same state.
static void ReleaseAll() {
  ReleaseHeldInput();
  Observe();
  CheckNothingHeld();
}

// The worker's handling of one read (6 bytes stand for any longer datagram).
// INPUT_ENDED when the connection ends.
static int WorkerStep(const uint8_t* data, int length, bool fromPeer) {
  size_t before = injected.size();
  int result = ApplyInputDatagram(data, length, fromPeer);
  if (!fromPeer) {
    FUZZ_CHECK(result == INPUT_GO_ON);
    FUZZ_CHECK(injected.size() == before);
    return result;
  }
  InputRecord record;
  int kind = RecogniseUdpRecord(data, length, &record);
  if (kind == UDP_MOUSE && record.code == MOUSE_MOVE) {
    lastMoveOnScreen = record.x >= 0 && record.x < senderWidth && record.y >= 0 &&
                       record.y < senderHeight;
  }
  if (kind == UDP_KEY && record.vk != 0 && record.scan != 0) {
    uint32_t flags = (record.extended ? KEY_FLAG_EXTENDED : 0) | (record.up ? KEY_FLAG_UP : 0);
    FUZZ_CHECK(!injected.empty() && injected.back() == Key(record.vk, record.scan, flags));
  }
  FUZZ_CHECK((result == INPUT_ENDED) == (kind == UDP_BYE || length > UDP_READ_MAX));
  if (result == INPUT_ENDED) FUZZ_CHECK(!MovePending());
  return result;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input = {data, size, 0};
  ResetFakes();
  memset(keyDownScan, 0, sizeof keyDownScan);
  memset(buttonDown, 0, sizeof buttonDown);
  seen = 0;
  lastMoveOnScreen = false;

  HelloRecord hello;
  memset(&hello, 0, sizeof hello);
  hello.flags = static_cast<uint8_t>(input.Byte() | HELLO_MARK);
  hello.width = static_cast<int16_t>(input.U16());
  hello.height = static_cast<int16_t>(input.U16());
  fakeScreenWidth = 2 + input.U16() % 8000;
  fakeScreenHeight = 2 + input.U16() % 8000;
  uint8_t locks = input.Byte();
  int platform = (locks & 0x80) ? 2000 : 1000;

  while (!input.Empty()) {
    // One connection: the handshake, then datagrams until it ends.
    BeginAcceptedInput(hello, fakeScreenWidth, fakeScreenHeight);
    BringLockKeysInLine(hello.flags, locks & 1, locks & 2, platform);
    Observe();
    CheckNothingHeld();
    bool ended = false;
    while (!ended && !input.Empty()) {
      // header: bits 0-2 the length (6 and 7: longer than a record), bit 3 a
      // stranger sent it, bit 4 no further datagram waits, bit 5 the GUI thread
      // ends the connection while this one is being handled, bit 6 the read fails.
      uint8_t header = input.Byte();
      size_t length = 0;
      const uint8_t* datagram = input.Take(header & 7, &length);
      uint8_t copy[UDP_READ_MAX + 1];  // the worker reads into one byte more than a record
      if (length > sizeof copy) length = sizeof copy;
      memcpy(copy, datagram, length);
      bool fromPeer = (header & 0x08) == 0;
      bool guiEnds = (header & 0x20) != 0;
      if (guiEnds) ReleaseAll();
      if (header & 0x40) {
        DiscardPendingMove();
        ended = true;
      } else {
        ended = WorkerStep(copy, static_cast<int>(length), fromPeer) == INPUT_ENDED;
      }
      if (!ended && (header & 0x10)) FlushPendingMove();
      // Once the GUI thread has closed the socket the worker's next read fails.
      if (guiEnds && !ended) {
        DiscardPendingMove();
        ended = true;
      }
      Observe();
    }
    if (!ended) DiscardPendingMove();  // the input ended: the read fails
    ReleaseAll();
    ReleaseAll();
  }
  return 0;
}
