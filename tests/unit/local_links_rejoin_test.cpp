// The return of a remote PC that left a connection: when it is tried again and
// what became of it.
#include <gtest/gtest.h>

#include "rejoin_schedule.h"

namespace {

class RejoinTest : public ::testing::Test {
 protected:
  void SetUp() override { RejoinEndAll(); }
};

TEST_F(RejoinTest, TriesComeSoonThenLessOftenUpToTwoSeconds) {
  const uint32_t intervals[] = {250, 500, 1000, 2000, 2000, 2000};
  for (int tries = 0; tries < 6; ++tries) EXPECT_EQ(RejoinInterval(tries), intervals[tries]) << tries;
  EXPECT_EQ(RejoinInterval(255), 2000u);

  // Across the tick counter's wrap.
  uint32_t now = 0xFFFFFF00u;
  RejoinBegin(3, now);
  EXPECT_TRUE(RejoinAnyPending());
  for (uint32_t interval : intervals) {
    EXPECT_FALSE(RejoinDue(3, now + interval - 1)) << interval;
    now += interval;
    ASSERT_TRUE(RejoinDue(3, now)) << interval;
    EXPECT_FALSE(RejoinDue(3, now)) << "a try under way is not due again";
    EXPECT_TRUE(RejoinPending(3));
    RejoinTryFailed(3, now);
  }
}

TEST_F(RejoinTest, ATryUnansweredForThreeSecondsIsGivenUp) {
  RejoinBegin(4, 1000);
  ASSERT_TRUE(RejoinDue(4, 1250));
  EXPECT_TRUE(RejoinAnyPending()) << "a try under way keeps the timer";
  EXPECT_FALSE(RejoinTryTimedOut(4, 1250 + REJOIN_TRY_MS - 1));
  EXPECT_TRUE(RejoinTryTimedOut(4, 1250 + REJOIN_TRY_MS));
  RejoinTryFailed(4, 1250 + REJOIN_TRY_MS);
  EXPECT_FALSE(RejoinTryTimedOut(4, 100000)) << "only a try under way times out";
}

TEST_F(RejoinTest, ARefusalEndsTheTriesAndAnEndEndsThemAll) {
  RejoinBegin(0, 0);
  RejoinBegin(1, 0);
  ASSERT_TRUE(RejoinDue(0, 250));
  RejoinRefused(0);
  EXPECT_EQ(rejoin[0].state, REJOIN_REFUSED);
  EXPECT_FALSE(RejoinPending(0));
  EXPECT_FALSE(RejoinDue(0, 100000)) << "a refused PC is not tried again";
  RejoinTryFailed(0, 100000);
  EXPECT_EQ(rejoin[0].state, REJOIN_REFUSED);

  ASSERT_TRUE(RejoinDue(1, 250));
  RejoinDone(1);
  EXPECT_EQ(rejoin[1].state, REJOIN_NONE);
  EXPECT_FALSE(RejoinPending(1));

  RejoinBegin(2, 0);
  RejoinEndAll();
  EXPECT_FALSE(RejoinAnyPending());
  EXPECT_FALSE(RejoinDue(2, 100000));
  EXPECT_EQ(rejoin[0].state, REJOIN_NONE);
  // Entries outside the table are ignored.
  RejoinBegin(-1, 0);
  RejoinBegin(MAX_REMOTES, 0);
  EXPECT_FALSE(RejoinAnyPending());
}

}  // namespace
