// The replay window: each number taken once, late ones inside the window
// still taken, older ones refused, and only a committed number moves it.
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <set>

#include "replay_window.h"

namespace {

class ReplayTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetReplayWindow(&window); }

  // Checks, then commits when fresh, as the opener does after the datagram opened.
  int Take(uint64_t sequence) {
    int result = CheckReplay(&window, sequence);
    if (result == REPLAY_FRESH) CommitReplay(&window, sequence);
    return result;
  }

  ReplayWindow window;
};

TEST_F(ReplayTest, EachNumberOnceAndZeroNever) {
  EXPECT_EQ(CheckReplay(&window, 0), REPLAY_TOO_OLD);
  for (uint64_t n = 1; n <= 5; ++n) EXPECT_EQ(Take(n), REPLAY_FRESH) << n;
  for (uint64_t n = 1; n <= 5; ++n) EXPECT_EQ(Take(n), REPLAY_SEEN) << n;
}

TEST_F(ReplayTest, LateNumbersInsideTheWindowAreTakenOnce) {
  ASSERT_EQ(Take(2000), REPLAY_FRESH);
  // 2000 - 1023 is the oldest number the window still holds.
  for (uint64_t n : {1999u, 1500u, 977u, 1998u}) EXPECT_EQ(Take(n), REPLAY_FRESH) << n;
  for (uint64_t n : {1999u, 1500u, 977u, 2000u}) EXPECT_EQ(Take(n), REPLAY_SEEN) << n;
  EXPECT_EQ(Take(976), REPLAY_TOO_OLD);
  EXPECT_EQ(Take(1), REPLAY_TOO_OLD);
}

TEST_F(ReplayTest, ANumberCheckedButNotCommittedMovesNothing) {
  ASSERT_EQ(Take(10), REPLAY_FRESH);
  // A forged number far ahead: checked fresh, then its datagram does not open.
  EXPECT_EQ(CheckReplay(&window, 1000000000000u), REPLAY_FRESH);
  EXPECT_EQ(window.highest, 10u);
  EXPECT_EQ(Take(5), REPLAY_FRESH);
  EXPECT_EQ(Take(10), REPLAY_SEEN);
  EXPECT_EQ(Take(11), REPLAY_FRESH);
}

TEST_F(ReplayTest, CommitOfANumberNotFreshChangesNothing) {
  ASSERT_EQ(Take(3000), REPLAY_FRESH);
  ReplayWindow before = window;
  CommitReplay(&window, 100);  // too old: its bit would be a fresh number's
  CommitReplay(&window, 3000);
  CommitReplay(&window, 0);
  EXPECT_EQ(memcmp(&before, &window, sizeof window), 0);
  EXPECT_EQ(Take(35 * 64 + 100 % 64), REPLAY_FRESH);  // the number whose bit 100 shares
}

TEST_F(ReplayTest, AJumpForgetsWhatLeftTheWindow) {
  for (uint64_t n = 1; n <= 1100; ++n) ASSERT_EQ(Take(n), REPLAY_FRESH);
  // Ahead by less than the window, by a whole word turn, and far beyond it.
  for (uint64_t jump : {700u, 17u * 64u, 100000u}) {
    uint64_t top = window.highest + jump;
    ASSERT_EQ(Take(top), REPLAY_FRESH) << jump;
    for (uint64_t back = 1; back < REPLAY_WINDOW_SIZE && back < jump; ++back) {
      ASSERT_EQ(CheckReplay(&window, top - back), REPLAY_FRESH) << jump << " " << back;
    }
  }
}

// Against a plain model (the set of numbers taken and the highest), over
// random walks around the top of the window and jumps ahead.
TEST_F(ReplayTest, AgreesWithASetOfTakenNumbers) {
  std::mt19937_64 random(20240605);
  for (int walk = 0; walk < 20; ++walk) {
    ResetReplayWindow(&window);
    std::set<uint64_t> taken;
    uint64_t highest = 0;
    for (int step = 0; step < 5000; ++step) {
      uint64_t sequence;
      switch (random() % 8) {
        case 0:
          sequence = highest + 1 + random() % 5000;
          break;
        case 1:
          sequence = random() % 3;
          break;
        default: {
          int64_t offset = static_cast<int64_t>(random() % 2200) - 1100;
          sequence = offset < 0 && static_cast<uint64_t>(-offset) > highest
                         ? 0
                         : highest + static_cast<uint64_t>(offset);
        }
      }
      int expected = sequence == 0                              ? REPLAY_TOO_OLD
                     : sequence > highest                       ? REPLAY_FRESH
                     : highest - sequence >= REPLAY_WINDOW_SIZE ? REPLAY_TOO_OLD
                     : taken.count(sequence) != 0               ? REPLAY_SEEN
                                                                : REPLAY_FRESH;
      ASSERT_EQ(CheckReplay(&window, sequence), expected) << walk << " " << step << " " << sequence;
      // Some fresh numbers fail to open and are never committed.
      if (expected == REPLAY_FRESH && random() % 4 != 0) {
        CommitReplay(&window, sequence);
        taken.insert(sequence);
        if (sequence > highest) highest = sequence;
      }
    }
  }
}

}  // namespace
