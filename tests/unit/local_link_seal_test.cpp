// The protected sessions on Velkan's send path: what each remote PC receives
// when some sessions are sealed and others plain, and when the HeldRecord goes
// out. The events take the real way: the input writer, the sender, the fan-out.
#include <string.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fan_out.h"
#include "fan_out_seam.h"
#include "forwarding.h"
#include "hook_contract.h"
#include "link_records.h"
#include "link_seal.h"
#include "local_fakes.h"
#include "local_state.h"
#include "sealed_datagram.h"
#include "sender.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t UP = 1u << 31;
const Bytes BYE = {0, 0, 0};
const Bytes PRESS_A = {0x01, 0x41, 0x1E};
const Bytes RELEASE_A = {0x41, 0x41, 0x1E};

SealedDirection Keys(uint8_t seed) {
  SealedDirection keys;
  for (size_t i = 0; i < sizeof keys.key; ++i) keys.key[i] = static_cast<uint8_t>(seed + i);
  for (size_t i = 0; i < sizeof keys.salt; ++i) keys.salt[i] = static_cast<uint8_t>(seed ^ i);
  return keys;
}

Bytes Held(std::initializer_list<uint8_t> vks, uint8_t buttons = 0) {
  HeldSet held = {};
  for (uint8_t vk : vks) held.keys[vk / 8] = static_cast<uint8_t>(held.keys[vk / 8] | (1u << (vk % 8)));
  held.buttons = buttons;
  uint8_t record[HELD_RECORD_LEN];
  const size_t length = BuildHeldRecord(record, sizeof record, held);
  return Bytes(record, record + length);
}

// Each datagram to one PC opened with its keys, in order; a datagram that does
// not open, or numbers that do not run 1, 2, 3, ..., fail the test.
std::vector<Bytes> Opened(const std::vector<Bytes>& datagrams, const SealedDirection& keys) {
  DatagramOpener opener = {};
  EXPECT_EQ(StartOpener(&opener, keys), CRYPTO_OK);
  std::vector<Bytes> records;
  uint64_t expected = 1;
  for (const Bytes& datagram : datagrams) {
    uint64_t sequence = 0;
    for (int i = 1; i <= 8; ++i) sequence = (sequence << 8) | datagram.at(static_cast<size_t>(i));
    EXPECT_EQ(sequence, expected++);
    uint8_t record[SEALED_RECORD_MAX];
    size_t length = 0;
    EXPECT_EQ(OpenDatagram(&opener, datagram.data(), static_cast<int>(datagram.size()), record,
                           sizeof record, &length),
              SEALED_OPENED);
    records.emplace_back(record, record + length);
  }
  EndOpener(&opener);
  return records;
}

class LinkSealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFakes();
    ResetLocalState();
    ResetForwarding();
    connected = 1;
    remotePlatformVersion = 2611;
    for (int i = 0; i < MAX_REMOTES; ++i) EndLinkSeal(i);
  }
  void TearDown() override {
    for (int i = 0; i < MAX_REMOTES; ++i) EndLinkSeal(i);
  }
  std::vector<Bytes> To(Socket s) {
    std::vector<Bytes> got;
    for (const SentRecord& record : SentSoFar()) {
      if (record.socket == s) got.push_back(record.bytes);
    }
    return got;
  }
};

TEST_F(LinkSealTest, ProtectedPcsGetEverythingSealedUnderTheirOwnNumbersAndThePlainPcPlainRecords) {
  // No send thread (one PC's way: the sender sends) and a pool of them.
  for (int threads : {1, 8}) {
    SCOPED_TRACE(threads);
    SetUp();
    ASSERT_TRUE(StartLinkSeal(0, Keys(1)));
    ASSERT_TRUE(StartLinkSeal(2, Keys(2)));
    PrepareWakes();
    SenderBegin();
    const int count = FanOutStart(threads == 1 ? 1 : threads);
    std::vector<std::thread> sendThreads;
    for (int t = 0; t < count; ++t) sendThreads.emplace_back(SendThreadRun, t);
    std::thread sender(SenderRun, 2611);
    for (uint32_t entry = 0; entry < 3; ++entry) ASSERT_TRUE(QueueControl({INPUT_LINK, entry, 0, 100 + entry}));
    ASSERT_TRUE(QueueControl({INPUT_CONNECTED, 0, 0, NO_SOCKET}));
    TakeHookInput(HOOK_SINK_KEY, 0x41, 0x1Eu << 16);
    TakeHookInput(HOOK_SINK_KEY, 0x41, (0x1Eu << 16) | UP);
    ASSERT_TRUE(QueueControl({INPUT_BYE, 0, 0, NO_SOCKET}));
    sender.join();
    for (auto& thread : sendThreads) thread.join();

    EXPECT_EQ(To(101), (std::vector<Bytes>{PRESS_A, RELEASE_A, BYE}));
    // The held set emptied: a HeldRecord at once (the clock stands, so only one).
    const std::vector<Bytes> sealed = {PRESS_A, RELEASE_A, Held({}), BYE};
    const std::vector<Bytes> first = To(100);
    const std::vector<Bytes> third = To(102);
    for (const Bytes& datagram : first) EXPECT_EQ(datagram[0], SEALED_MARK);
    EXPECT_EQ(Opened(first, Keys(1)), sealed);
    EXPECT_EQ(Opened(third, Keys(2)), sealed);
    ASSERT_EQ(first.size(), third.size());
    EXPECT_NE(first[0], third[0]) << "each PC its own keys";
    EXPECT_EQ(first[0].size(), SEALED_OVERHEAD + 3);
  }
}

// The sender driven on the test's thread against a clock of the test's own.
class HeldScheduleTest : public LinkSealTest {
 protected:
  void SetUp() override {
    LinkSealTest::SetUp();
    ASSERT_TRUE(StartLinkSeal(0, Keys(7)));
    SenderBegin();
    FanOutStart(1);
    Control(INPUT_LINK, 0, 100);
    Control(INPUT_LINK, 1, 101);
    Control(INPUT_CONNECTED);
  }
  void Control(uint8_t kind, uint32_t code = 0, Socket s = NO_SOCKET) {
    ASSERT_TRUE(QueueControl({kind, code, 0, s}));
    SenderTakeWaiting(2611);
  }
  void At(uint32_t ms) {
    fakePlatform.tick = ms;
    SenderTakeWaiting(2611);
  }
  void Key(uint8_t vk, bool up) {
    TakeHookInput(HOOK_SINK_KEY, vk, (0x1Eu << 16) | (up ? UP : 0u));
    SenderTakeWaiting(2611);
  }
  void Button(uint32_t message) {
    TakeHookInput(HOOK_SINK_MOUSE, message, 0);
    SenderTakeWaiting(2611);
  }
  // The protected PC's records opened, and what the plain one got.
  std::vector<Bytes> Sealed() { return Opened(To(100), Keys(7)); }
};

TEST_F(HeldScheduleTest, WhileHeldEveryHalfSecondThenThreeTimesOnceNothingIs) {
  At(1000);
  Key(0x41, false);
  At(1499);
  Button(0x204);  // a right button press, at 1499
  At(1500);       // 500 ms after the first press
  At(1999);
  At(2000);
  Button(0x205);
  At(2100);
  Key(0x41, true);  // nothing held from here: one at once,
  EXPECT_EQ(Sealed().back(), Held({}));
  At(2149);
  At(2150);  // one 50 ms later,
  At(2200);  // one more,
  At(2250);  // and no more
  At(5000);
  const Bytes pressRight = {0x84, 0, 0, 0, 0};
  const Bytes releaseRight = {0x85, 0, 0, 0, 0};
  EXPECT_EQ(Sealed(), (std::vector<Bytes>{PRESS_A, pressRight, Held({0x41}, HELD_BUTTON_RIGHT),
                                          Held({0x41}, HELD_BUTTON_RIGHT), releaseRight, RELEASE_A,
                                          Held({}), Held({}), Held({})}));
  EXPECT_EQ(To(101), (std::vector<Bytes>{PRESS_A, pressRight, releaseRight, RELEASE_A}))
      << "an older VelkanR never gets a HeldRecord";
}

}  // namespace
