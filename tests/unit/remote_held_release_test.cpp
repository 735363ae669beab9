// What a HeldRecord lets go of: the keys and buttons held here that the local
// PC no longer holds, a key of two codes counted as one, nothing it still holds.
#include <gtest/gtest.h>

#include <vector>

#include "held_input.h"
#include "held_release.h"
#include "link_records.h"
#include "remote_fakes.h"

namespace {

HeldSet Holding(std::initializer_list<uint8_t> keys, uint8_t buttons = 0) {
  HeldSet held = {};
  for (uint8_t vk : keys) held.keys[vk / 8] |= static_cast<uint8_t>(1u << (vk % 8));
  held.buttons = buttons;
  return held;
}

struct Release {
  uint8_t vk, scan;
  bool extended;
  bool operator==(const Release& o) const { return vk == o.vk && scan == o.scan && extended == o.extended; }
};

std::vector<Release> Keys(const HeldReleases& releases) {
  std::vector<Release> out;
  for (int i = 0; i < releases.keyCount; ++i) {
    out.push_back({releases.keys[i].vk, releases.keys[i].scan, releases.keys[i].extended});
  }
  return out;
}

class HeldReleaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFakes();
    ClearHeldInput();
  }

  HeldReleases For(const HeldSet& local) {
    HeldSnapshot here;
    TakeHeldSnapshot(&here);
    HeldReleases releases;
    ReleasesForHeld(local, here, &releases);
    return releases;
  }
};

TEST_F(HeldReleaseTest, ReleasesWhatTheLocalPcNoLongerHolds) {
  NoteKey(0x41, 0x1E, false, false);  // A
  NoteKey(0xA3, 0x1D, true, false);   // right Ctrl
  NoteKey(0x10, 0x2A, false, false);  // Shift
  leftHeld.store(1);
  middleHeld.store(1);
  const HeldReleases releases = For(Holding({0x10}, HELD_BUTTON_LEFT | HELD_BUTTON_X));
  EXPECT_EQ(Keys(releases), (std::vector<Release>{{0x41, 0x1E, false}, {0xA3, 0x1D, true}}));
  EXPECT_EQ(releases.buttons, HELD_BUTTON_MIDDLE);

  const HeldReleases none = For(Holding({0x41, 0xA3, 0x10}, HELD_BUTTON_LEFT | HELD_BUTTON_MIDDLE));
  EXPECT_EQ(none.keyCount, 0);
  EXPECT_EQ(none.buttons, 0);

  const HeldReleases all = For(Holding({}));
  EXPECT_EQ(all.keyCount, 3);
  EXPECT_EQ(all.buttons, HELD_BUTTON_LEFT | HELD_BUTTON_MIDDLE);
  // The local PC holding what is not held here releases nothing more.
  EXPECT_EQ(For(Holding({0x42, 0x43}, HELD_BUTTON_RIGHT)).keyCount, 3);
}

// A key whose press and release may come under two codes is still held when
// the local PC holds it under the other one.
TEST_F(HeldReleaseTest, KeyOfTwoCodesCountsAsOne) {
  NoteKey(0xF0, 0x3A, false, false);  // 英数, the CapsLock position
  NoteKey(0xF3, 0x29, false, false);  // 半角/全角
  EXPECT_EQ(For(Holding({0x14, 0xF4})).keyCount, 0);
  EXPECT_EQ(Keys(For(Holding({0x14}))), (std::vector<Release>{{0xF3, 0x29, false}}));
  // CapsLock's other code counts only at its position.
  ClearHeldInput();
  NoteKey(0xF0, 0x70, false, false);
  EXPECT_EQ(For(Holding({0x14})).keyCount, 1);
}

TEST_F(HeldReleaseTest, FromTheRecordAsItTravels) {
  NoteKey(0x41, 0x1E, false, false);
  rightHeld.store(1);
  uint8_t record[HELD_RECORD_LEN];
  ASSERT_EQ(BuildHeldRecord(record, sizeof record, Holding({0x41})), HELD_RECORD_LEN);
  HeldSet local;
  ASSERT_TRUE(RecogniseHeldRecord(record, sizeof record, &local));
  const HeldReleases releases = For(local);
  EXPECT_EQ(releases.keyCount, 0);
  EXPECT_EQ(releases.buttons, HELD_BUTTON_RIGHT);
}

}  // namespace
