// The input of a protected session: only a sealed datagram of the session from
// the peer counts, each once; plain records, replays, forgeries and strangers
// count for nothing, only a sealed ByeRecord ends it; a HeldRecord releases
// what the local PC no longer holds, after the pending move.
#include <gtest/gtest.h>

#include <vector>

#include "held_input.h"
#include "inject_input.h"
#include "link_records.h"
#include "move_scaling.h"
#include "remote_fakes.h"
#include "sealed_datagram.h"
#include "sealed_input.h"
#include "wire.h"

namespace {

typedef std::vector<uint8_t> Bytes;

class SealedInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFakes();
    ClearHeldInput();
    DiscardPendingMove();
    senderWidth = 1280;
    senderHeight = 1024;
    relativeMouse = 0;
    SealedDirection keys;
    for (size_t i = 0; i < sizeof keys.key; ++i) keys.key[i] = static_cast<uint8_t>(i * 7);
    for (size_t i = 0; i < sizeof keys.salt; ++i) keys.salt[i] = static_cast<uint8_t>(0xA0 + i);
    ASSERT_EQ(StartSealer(&sealer, keys), CRYPTO_OK);
    ASSERT_EQ(StartOpener(&opener, keys), CRYPTO_OK);
    keys.key[0] ^= 1;
    ASSERT_EQ(StartSealer(&stranger, keys), CRYPTO_OK);
  }
  void TearDown() override {
    EndSealer(&sealer);
    EndSealer(&stranger);
    EndOpener(&opener);
  }

  Bytes Seal(const Bytes& record, DatagramSealer* by = nullptr) {
    uint8_t out[SEALED_DATAGRAM_MAX];
    size_t length = SealDatagram(by != nullptr ? by : &sealer, record.data(), record.size(), out,
                                 sizeof out);
    EXPECT_GT(length, 0u);
    return Bytes(out, out + length);
  }

  int Feed(const Bytes& datagram, bool fromPeer = true) {
    return ApplySealedDatagram(&opener, datagram.data(), static_cast<int>(datagram.size()), fromPeer);
  }

  static Bytes Held(std::vector<uint8_t> keys, uint8_t buttons) {
    HeldSet held = {};
    for (uint8_t vk : keys) held.keys[vk / 8] |= static_cast<uint8_t>(1u << (vk % 8));
    held.buttons = buttons;
    uint8_t out[HELD_RECORD_LEN];
    EXPECT_EQ(BuildHeldRecord(out, sizeof out, held), HELD_RECORD_LEN);
    return Bytes(out, out + sizeof out);
  }

  DatagramSealer sealer = {};
  DatagramSealer stranger = {};
  DatagramOpener opener = {};
};

const Bytes pressA = {0x01, 0x41, 0x1E};
const Bytes bye = {0x00, 0x00, 0x00};

TEST_F(SealedInputTest, OnlyTheSessionsSealedDatagramsFromThePeerCountEachOnce) {
  const Bytes first = Seal(pressA);
  Bytes forged = Seal({0x41, 0x41, 0x1E});
  forged[SEALED_HEADER_LEN] ^= 0x01;
  Bytes longer = Seal(pressA);
  longer.push_back(0);
  EXPECT_EQ(Feed(Seal(pressA), false), INPUT_GO_ON);       // from another address
  EXPECT_EQ(Feed(Seal(pressA, &stranger)), INPUT_GO_ON);   // another key
  EXPECT_EQ(Feed(forged), INPUT_GO_ON);
  EXPECT_EQ(Feed(longer), INPUT_GO_ON);
  EXPECT_EQ(Feed(pressA), INPUT_GO_ON);                    // plain records count for nothing,
  EXPECT_EQ(Feed(bye), INPUT_GO_ON);                       // a plain ByeRecord neither
  EXPECT_EQ(Feed({0x00, 0x00, 0x00, 0x12, 0x34, 0x56}), INPUT_GO_ON);  // nor a longer datagram
  EXPECT_EQ(Feed(Bytes(SEALED_DATAGRAM_MAX + 1, 0xC0)), INPUT_GO_ON);
  EXPECT_TRUE(injected.empty());
  EXPECT_EQ(Feed(first), INPUT_GO_ON);
  EXPECT_EQ(Feed(first), INPUT_GO_ON);  // replayed
  EXPECT_EQ(injected, (std::vector<Injected>{Key(0x41, 0x1E, 0)}));
  EXPECT_EQ(heldScan[0x41], 0x1E);
  // A sealed record no plain one is, or a HeldRecord cut short, is dropped.
  EXPECT_EQ(Feed(Seal({0x01, 0x42, 0x30, 0x00, 0x00, 0x00})), INPUT_GO_ON);
  Bytes shortHeld = Held({}, 0);
  shortHeld.pop_back();
  EXPECT_EQ(Feed(Seal(shortHeld)), INPUT_GO_ON);
  EXPECT_EQ(injected.size(), 1u);
  EXPECT_EQ(heldScan[0x41], 0x1E);
  EXPECT_EQ(Feed(Seal(bye, &stranger)), INPUT_GO_ON);
  EXPECT_EQ(Feed(Seal(bye)), INPUT_ENDED);
}

TEST_F(SealedInputTest, MovesAndButtonsAsInAPlainSession) {
  EXPECT_EQ(Feed(Seal({0x80, 0x00, 0x05, 0x00, 0x04})), INPUT_GO_ON);
  EXPECT_TRUE(MovePending());
  EXPECT_EQ(Feed(Seal({0x81, 0, 0, 0, 0})), INPUT_GO_ON);
  ASSERT_EQ(injected.size(), 2u);
  EXPECT_EQ(injected[0].flags, 0x8001u);  // the move first
  EXPECT_EQ(injected[1], Mouse(0x0002, 0, 0));
  EXPECT_EQ(leftHeld, 1);
}

TEST_F(SealedInputTest, SealedPositionPlacesThePointerAfterThePendingMove) {
  EXPECT_EQ(Feed(Seal({0x80, 0x00, 0x05, 0x00, 0x04})), INPUT_GO_ON);
  Bytes position(POSITION_RECORD_LEN);
  BuildPositionRecord(position.data(), position.size(), 1280, 512);  // the sender's right edge, half-way down
  EXPECT_EQ(Feed(Seal(position)), INPUT_GO_ON);
  ASSERT_EQ(injected.size(), 1u);
  EXPECT_EQ(placed, (std::vector<Placed>{{ScalePositionAxis(1280, 1920, 1280), ScalePositionAxis(512, 1080, 1024), 1}}));
  EXPECT_EQ(Feed(position), INPUT_GO_ON) << "plain, it counts for nothing";
  EXPECT_EQ(placed.size(), 1u);
}

TEST_F(SealedInputTest, HeldRecordReleasesWhatTheLocalPcNoLongerHolds) {
  Feed(Seal(pressA));
  Feed(Seal({0x01, 0x10, 0x2A}));                         // Shift
  Feed(Seal({0x21, 0x2E, 0x53}));                         // extended Delete
  Feed(Seal({0x81, 0, 0, 0, 0}));                         // left button
  Feed(Seal({0x84, 0, 0, 0, 0}));                         // right button
  Feed(Seal({0x80, 0x10, 0x00, 0x10, 0x00}));             // a move left pending
  injected.clear();
  EXPECT_EQ(Feed(Seal(Held({0x10}, HELD_BUTTON_RIGHT))), INPUT_GO_ON);
  ASSERT_EQ(injected.size(), 4u);
  EXPECT_EQ(injected[0].flags, 0x8001u);  // the pending move comes first
  EXPECT_EQ(injected[1], Key(0x2E, 0x53, 3));
  EXPECT_EQ(injected[2], Key(0x41, 0x1E, 2));
  EXPECT_EQ(injected[3], Mouse(0x0004, 0, 0));
  EXPECT_EQ(heldScan[0x41], 0);
  EXPECT_EQ(heldScan[0x2E], 0);
  EXPECT_EQ(heldScan[0x10], 0x2A);
  EXPECT_EQ(leftHeld, 0);
  EXPECT_EQ(rightHeld, 1);
  // Once released, the same record again lets go of nothing more.
  injected.clear();
  Feed(Seal(Held({0x10}, HELD_BUTTON_RIGHT)));
  EXPECT_TRUE(injected.empty());
  // The record of an empty set releases the rest.
  Feed(Seal(Held({}, 0)));
  EXPECT_EQ(injected, (std::vector<Injected>{Key(0x10, 0x2A, 2), Mouse(0x0010, 0, 0)}));
  EXPECT_EQ(rightHeld, 0);
}

}  // namespace
